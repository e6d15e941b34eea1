// Which way a desktop tool goes on the desktop at hand.
//
// On a K desktop (generation.h: k_desktop) every call goes the K way.
// Elsewhere the K desktops' own services come first: a call whose K service is there
// (its bus name from the service table has an owner or can be activated;
// for the tools that run the desktop's programs, that program is on PATH)
// goes the K way, exactly as it always did. Only when it is absent does the
// call look for the standard counterpart that common Linux desktops offer
// (MPRIS players, power-profiles-daemon, NetworkManager, ...). With none:
// on a desktop named by $XDG_CURRENT_DESKTOP that we know, the tool fails
// clearly, saying this desktop does not offer it; where no known desktop is
// named, the call goes the K way and fails as it always did.
//
// The decision is made anew on every call (a service that appears or goes
// away is followed). Whether a name has an owner costs no round trip once
// the bus connection follows it (libdbus_desktop_bus.h); a K service that
// is not running is looked for among the activatable names, one round trip.
// A bus that cannot be asked counts as "K service absent" on a desktop we
// know; elsewhere it decides nothing: the K way, whose own failure then
// reports it. Used from the server's tool worker only, as the bus is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "dbus/bus_type.h"

namespace qelo::desktop {

enum class Route {
  Native,      ///< the K desktop's own service or program
  Standard,    ///< the standard counterpart the probe found
  NotOffered,  ///< neither, on a desktop we know: fail clearly
};

/// What marks the K desktop's own way of a tool: a service of the table, or
/// a program on PATH.
struct NativeMark {
  /// The service of `key` on the chosen bus.
  static NativeMark service(std::string key, dbus::BusType bus = dbus::BusType::Session) {
    return {std::move(key), bus, ""};
  }
  /// The program `name` on PATH.
  static NativeMark program_on_path(std::string name) {
    return {"", dbus::BusType::Session, std::move(name)};
  }

  std::string service_key;  ///< key of the service table ("MUSIC"), or ""
  dbus::BusType bus = dbus::BusType::Session;
  std::string program;  ///< the desktop's program ("wex-dconfig") when no key
};

/// The desktop $XDG_CURRENT_DESKTOP names, when it is one we know: the
/// first known entry of its colon-separated list, in its registered
/// spelling ("GNOME", "KDE", "XFCE", "LXQt", ...),
/// compared without case. "" when unset or unknown.
std::string current_desktop();

/// The rule above. `standard` probes for the counterpart (it may ask the
/// bus; it says false rather than fail); it runs only when the K service is
/// absent.
Route choose_route(const NativeMark& native, const std::function<bool()>& standard);

/// The text of a tool this desktop does not offer:
/// "当前桌面（{desktop}）不提供{what}".
std::string not_offered_text(const std::string& what);

}  // namespace qelo::desktop
