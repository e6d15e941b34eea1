/*
 * Reads and writes NetworkManager's wireless switches on the system bus through the shared desktop
 * bus. Presence is tested by name ownership, the hardware switch is read as a property and checked
 * as a boolean, and the software switch is written with D-Bus type "b".
 */
#include "system_tools/counterparts/network_manager.h"

#include "core/args.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";
constexpr dbus::BusType kSystem = dbus::BusType::System;
}  // namespace

bool network_manager_present() { return desktop_bus().name_owned(kNetworkManager, kSystem); }

bool wireless_hardware_enabled() {
  return expect_bool(
      desktop_bus().object_property(kNetworkManager, kNetworkManagerPath, kNetworkManager,
                                    "WirelessHardwareEnabled", kSystem),
      "WirelessHardwareEnabled");
}

void set_wireless_enabled(bool on) {
  desktop_bus().set_object_property(kNetworkManager, kNetworkManagerPath, kNetworkManager,
                                    "WirelessEnabled", "b", on, kSystem);
}

}  // namespace qelo
