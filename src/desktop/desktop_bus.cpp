#include "desktop/desktop_bus.h"

#include <algorithm>
#include <climits>

#include "core/tool_error.h"
#include "dbus/connection.h"

namespace qelo::desktop {

namespace {
DesktopBus* installed = nullptr;
constexpr const char* kProperties = dbus::kPropertiesInterface;
}  // namespace

// The libdbus layer; defined with it.
DesktopBus& libdbus_desktop_bus();

DesktopBus& desktop_bus() { return installed ? *installed : libdbus_desktop_bus(); }

void install_desktop_bus(DesktopBus* bus) { installed = bus; }

std::optional<bool> DesktopBus::name_has_owner(const std::string&, dbus::BusType) {
  return std::nullopt;
}

std::vector<std::string> DesktopBus::list_names(dbus::BusType, BusNames) { return {}; }

Json DesktopBus::call_object(const ObjectCall& call, dbus::BusType) {
  throw ServiceCallFailed("org.freedesktop.DBus.Error.ServiceUnknown: " + call.service +
                          " is not reachable through this bus");
}

void DesktopBus::emit_signal(const std::string& path, const std::string&, const std::string&,
                             const std::vector<dbus::TypedValue>&, dbus::BusType) {
  throw ServiceCallFailed("org.freedesktop.DBus.Error.Disconnected: no bus to send the signal of " +
                          path);
}

std::vector<std::optional<Json>> DesktopBus::call_objects(const std::vector<ObjectCall>& calls,
                                                          dbus::BusType bus) {
  std::vector<std::optional<Json>> replies;
  for (const ObjectCall& call : calls) {
    try {
      replies.emplace_back(call_object(call, bus));
    } catch (const ToolError&) {
      replies.emplace_back(std::nullopt);
    }
  }
  return replies;
}

ObjectCall property_read(const std::string& service, const std::string& path,
                         const std::string& interface, const std::string& property) {
  return {service, path, kProperties, "Get", {{"s", interface}, {"s", property}}};
}

bool DesktopBus::name_owned(const std::string& name, dbus::BusType bus) {
  return name_has_owner(name, bus).value_or(false);
}

std::optional<bool> DesktopBus::name_available(const std::string& name, dbus::BusType bus) {
  std::optional<bool> owned = name_has_owner(name, bus);
  if (!owned || *owned) return owned;
  for (const std::string& activatable : list_names(bus, BusNames::Activatable)) {
    if (activatable == name) return true;
  }
  return false;
}

Json DesktopBus::object_property(const std::string& service, const std::string& path,
                                 const std::string& interface, const std::string& property,
                                 dbus::BusType bus, int timeout_ms) {
  ObjectCall call = property_read(service, path, interface, property);
  call.timeout_ms = timeout_ms;
  return call_object(call, bus);
}

Json DesktopBus::object_properties(const std::string& service, const std::string& path,
                                   const std::string& interface, dbus::BusType bus) {
  return call_object({service, path, kProperties, "GetAll", {{"s", interface}}}, bus);
}

void DesktopBus::set_object_property(const std::string& service, const std::string& path,
                                     const std::string& interface, const std::string& property,
                                     const std::string& type, const Json& value,
                                     dbus::BusType bus) {
  ObjectCall call{service, path, kProperties, "Set", {{"s", interface}, {"s", property}}};
  call.variant = dbus::TypedValue{type, value};
  call_object(call, bus);
}

int timeout_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, INT_MAX));
}

}  // namespace qelo::desktop
