// bluetooth_status's counterpart: BlueZ on the system bus, where the K
// desktop's Bluetooth service is absent.
//
// bluez_present() asks the bus and answers false rather than fail. The
// others raise ServiceCallFailed "{error name}: {text}" for a D-Bus failure
// and TypeMismatch for a reply of the wrong shape; the operation wraps both
// in its own words. Not thread-safe: used from the tool worker, as the bus
// is (desktop/desktop_bus.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qelo {

inline constexpr const char* kBluez = "org.bluez";

/// True when BlueZ has an owner on the system bus.
bool bluez_present();

struct BluezObjects {
  std::vector<std::string> adapters;  ///< paths with org.bluez.Adapter1
  /// (adapter path, device path) of every device that is not paired.
  std::vector<std::pair<std::string, std::string>> unpaired_devices;
};

/// BlueZ's adapters and unpaired devices, from its ObjectManager.
BluezObjects bluez_objects();
/// Writes "Powered" of the adapter at `adapter`.
void set_adapter_powered(const std::string& adapter, bool on);
/// Removes the device at `device` from `adapter` (Adapter1.RemoveDevice).
void remove_bluez_device(const std::string& adapter, const std::string& device);

}  // namespace qelo
