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

std::optional<bool> DesktopBus::name_has_owner(const std::string&, bool) { return std::nullopt; }

std::vector<std::string> DesktopBus::list_names(bool, bool) { return {}; }

Json DesktopBus::call_object(const ObjectCall& call, bool) {
  throw ServiceCallFailed("org.freedesktop.DBus.Error.ServiceUnknown: " + call.service +
                          " is not reachable through this bus");
}

std::vector<std::optional<Json>> DesktopBus::call_objects(const std::vector<ObjectCall>& calls,
                                                          bool system_dbus) {
  std::vector<std::optional<Json>> replies;
  for (const ObjectCall& call : calls) {
    try {
      replies.emplace_back(call_object(call, system_dbus));
    } catch (const ToolError&) {
      replies.emplace_back(std::nullopt);
    }
  }
  return replies;
}

Json dbus_send(const std::string& service_name, const std::string& method,
               const std::vector<Json>& args, bool system_dbus) {
  return desktop_bus().send(service_name, method, args, system_dbus);
}

Json dbus_send_with_signature(const std::string& service_name, const std::string& method,
                              const std::string& signature, const std::vector<Json>& args,
                              bool system_dbus) {
  return desktop_bus().send_with_signature(service_name, method, signature, args, system_dbus);
}

Json dbus_get_property(const std::string& service_name, const std::string& property_name,
                       bool system_dbus) {
  return desktop_bus().get_property(service_name, property_name, system_dbus);
}

void dbus_set_property(const std::string& service_name, const std::string& property_name,
                       const Json& value, bool system_dbus) {
  desktop_bus().set_property(service_name, property_name, value, system_dbus);
}

bool launch_app_with_dbus(const std::string& desktop_file) {
  return desktop_bus().launch_app(desktop_file);
}

bool name_owned(const std::string& name, bool system_dbus) {
  return desktop_bus().name_has_owner(name, system_dbus).value_or(false);
}

std::optional<bool> name_available(const std::string& name, bool system_dbus) {
  std::optional<bool> owned = desktop_bus().name_has_owner(name, system_dbus);
  if (!owned || *owned) return owned;
  for (const std::string& activatable : desktop_bus().list_names(system_dbus, true)) {
    if (activatable == name) return true;
  }
  return false;
}

int timeout_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, INT_MAX));
}

Json object_property(const std::string& service, const std::string& path,
                     const std::string& interface, const std::string& property,
                     bool system_dbus, int timeout_ms) {
  ObjectCall call{service, path, kProperties, "Get", {{"s", interface}, {"s", property}}};
  call.timeout_ms = timeout_ms;
  return desktop_bus().call_object(call, system_dbus);
}

Json object_properties(const std::string& service, const std::string& path,
                       const std::string& interface, bool system_dbus) {
  return desktop_bus().call_object({service, path, kProperties, "GetAll", {{"s", interface}}},
                                   system_dbus);
}

void set_object_property(const std::string& service, const std::string& path,
                         const std::string& interface, const std::string& property,
                         const std::string& type, const Json& value, bool system_dbus) {
  ObjectCall call{service, path, kProperties, "Set", {{"s", interface}, {"s", property}}};
  call.variant = dbus::TypedValue{type, value};
  desktop_bus().call_object(call, system_dbus);
}

}  // namespace qelo::desktop
