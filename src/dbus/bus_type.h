// Which message bus a call goes to: the user's session bus or the machine's
// system bus. A header of its own so that code which only names a bus
// (the desktop's call layer and its fakes) need not see libdbus.
#pragma once

namespace qelo::dbus {

/// The bus of a call; each is found through its address variable
/// (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS) or libdbus's default.
enum class BusType { Session, System };

}  // namespace qelo::dbus
