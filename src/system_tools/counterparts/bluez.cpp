/*
 * Reaches BlueZ on the system bus. It can check whether BlueZ is present, read the adapters and
 * unpaired devices from its object manager, power an adapter and remove a device. Every call goes
 * through desktop_bus() with BusType::System.
 */
#include "system_tools/counterparts/bluez.h"

#include "core/args.h"
#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {

constexpr const char* kBluezAdapter = "org.bluez.Adapter1";
constexpr const char* kBluezDevice = "org.bluez.Device1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr dbus::BusType kSystem = dbus::BusType::System;

}  // namespace

bool bluez_present() { return desktop_bus().name_owned(kBluez, kSystem); }

// GetManagedObjects answers a map from object path to its interfaces. A reply that is not a map
// raises TypeMismatch, and entries whose interfaces are not a map are skipped.
BluezObjects bluez_objects() {
  Json objects =
      desktop_bus().call_object({kBluez, "/", kObjectManager, "GetManagedObjects", {}}, kSystem);
  if (!objects.is_object()) {
    throw TypeMismatch("BlueZ's objects are not a map: " + to_json_text(objects));
  }
  BluezObjects found;
  for (const auto& [path, interfaces] : objects.items()) {
    if (!interfaces.is_object()) continue;
    if (interfaces.contains(kBluezAdapter)) found.adapters.push_back(path);
    auto device = interfaces.find(kBluezDevice);
    if (device == interfaces.end() || !device->is_object()) continue;
    // A device without "Paired" counts as unpaired because the default is false. A device without
    // a non-empty "Adapter" text is left out, since removal needs the adapter path.
    const Json paired = device->value("Paired", Json(false));
    const Json adapter = device->value("Adapter", Json(""));
    if (paired == false && adapter.is_string() && !adapter.get<std::string>().empty()) {
      found.unpaired_devices.emplace_back(adapter.get<std::string>(), path);
    }
  }
  return found;
}

void set_adapter_powered(const std::string& adapter, bool on) {
  // Signature "b" sends the value as a D-Bus boolean.
  desktop_bus().set_object_property(kBluez, adapter, kBluezAdapter, "Powered", "b", on, kSystem);
}

void remove_bluez_device(const std::string& adapter, const std::string& device) {
  desktop_bus().call_object({kBluez, adapter, kBluezAdapter, "RemoveDevice", {{"o", device}}},
                            kSystem);
}

}  // namespace qelo
