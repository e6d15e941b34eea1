// wifi_status's counterpart: NetworkManager on the system bus, where the
// K desktop's network service is absent.
//
// network_manager_present() asks the bus and answers false rather than
// fail. The others raise ServiceCallFailed "{error name}: {text}" for a
// D-Bus failure and TypeMismatch for a reply of the wrong shape; the
// operation wraps both in its own words. Not thread-safe: used from the
// tool worker, as the bus is (desktop/desktop_bus.h).
#pragma once

namespace qelo {

inline constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";

/// True when NetworkManager has an owner on the system bus.
bool network_manager_present();
/// "WirelessHardwareEnabled": false when a hardware switch keeps the radio off.
bool wireless_hardware_enabled();
/// Writes "WirelessEnabled".
void set_wireless_enabled(bool on);

}  // namespace qelo
