// RecordingDesktopBus: a DesktopBus for unit tests. It records every call
// and answers from scripted replies, so the per-generation routing of the
// desktop operations can be tested as tables of cases without a bus.
//
//   RecordingDesktopBus bus;              // installs itself, restores on destruction
//   bus.reply("DISPLAY", "Primary", "eDP-1");
//   bus.fail("POWER", "SetMode", "org.freedesktop.DBus.Error.ServiceUnknown", "no");
//   ... run an operation ...
//   EXPECT_EQ(bus.calls[0].member, "Primary");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/tool_error.h"
#include "desktop/desktop_bus.h"

namespace qelo::desktop {

class RecordingDesktopBus : public DesktopBus {
 public:
  /// One recorded call. `kind` is "send", "send_with_signature", "get",
  /// "set" or "launch"; `member` the method or property name (the desktop
  /// file for launch); `args` the plain arguments (the value for set).
  struct Call {
    std::string kind;
    std::string service_key;
    std::string member;
    std::string signature;
    std::vector<Json> args;
    dbus::BusType bus = dbus::BusType::Session;
  };

  RecordingDesktopBus() { install_desktop_bus(this); }
  ~RecordingDesktopBus() override { install_desktop_bus(nullptr); }

  /// Scripts the reply of a method or property read (null when unscripted).
  void reply(const std::string& key, const std::string& member, Json value) {
    replies_[{key, member}] = [value](const Call&) { return value; };
  }
  /// Scripts a reply computed from the call.
  void reply_with(const std::string& key, const std::string& member,
                  std::function<Json(const Call&)> answer) {
    replies_[{key, member}] = std::move(answer);
  }
  /// Makes a method or property access fail as a D-Bus error would.
  void fail(const std::string& key, const std::string& member, const std::string& error_name,
            const std::string& text) {
    std::string message = error_name + ": " + text;
    replies_[{key, member}] = [message](const Call&) -> Json { throw ServiceCallFailed(message); };
  }
  /// The answer of launch_app (false by default).
  bool launch_result = false;
  /// Bus names that have no owner (every other name has one, so the K
  /// desktop's own services count as present unless listed here).
  std::vector<std::string> absent_names;
  /// The answer of list_names (owned and activatable alike).
  std::vector<std::string> names;
  /// How often the bus was asked for names (NameHasOwner, ListNames,
  /// ListActivatableNames), which the call log leaves out.
  int name_queries = 0;

  std::vector<Call> calls;

  Json send(const std::string& key, const std::string& method, const std::vector<Json>& args,
            dbus::BusType bus) override {
    return answer({"send", key, method, "", args, bus});
  }
  Json send_with_signature(const std::string& key, const std::string& method,
                           const std::string& signature, const std::vector<Json>& args,
                           dbus::BusType bus) override {
    return answer({"send_with_signature", key, method, signature, args, bus});
  }
  Json get_property(const std::string& key, const std::string& name, dbus::BusType bus) override {
    return answer({"get", key, name, "", {}, bus});
  }
  void set_property(const std::string& key, const std::string& name, const Json& value,
                    dbus::BusType bus) override {
    answer({"set", key, name, "", {value}, bus});
  }
  bool launch_app(const std::string& desktop_file) override {
    calls.push_back({"launch", "", desktop_file, "", {}, dbus::BusType::Session});
    return launch_result;
  }
  /// Not recorded: the routing asks before every call.
  std::optional<bool> name_has_owner(const std::string& bus_name, dbus::BusType) override {
    ++name_queries;
    for (const std::string& absent : absent_names) {
      if (absent == bus_name) return false;
    }
    return true;
  }
  std::vector<std::string> list_names(dbus::BusType, BusNames) override {
    ++name_queries;
    return names;
  }
  /// Recorded as kind "object", the bus name as service key, the member as
  /// "interface.method" and the argument values; scripted by (bus name,
  /// "interface.method").
  Json call_object(const ObjectCall& call, dbus::BusType bus) override {
    std::vector<Json> args;
    for (const auto& arg : call.args) args.push_back(arg.value);
    if (call.variant) args.push_back(call.variant->value);
    return answer({"object", call.service, call.interface + "." + call.method, "", args, bus});
  }

 private:
  Json answer(Call call) {
    calls.push_back(call);
    auto it = replies_.find({call.service_key, call.member});
    return it == replies_.end() ? Json(nullptr) : it->second(call);
  }
  std::map<std::pair<std::string, std::string>, std::function<Json(const Call&)>> replies_;
};

}  // namespace qelo::desktop
