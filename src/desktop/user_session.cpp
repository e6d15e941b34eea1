/*
 * Fills in the session variables the host left unset or empty. One batched session-bus call asks
 * for the service manager's Environment property and, only when the desktop's name is missing, for
 * the owned bus names. complete_session turns those replies into findings in source order. Each
 * finding is then set in the process environment, and one INFO line reports what was set and what
 * is still missing.
 */
#include "desktop/user_session.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "core/log.h"
#include "dbus/connection.h"
#include "desktop/desktop_bus.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/spawn.h"

namespace qelo::desktop {
namespace {

constexpr const char kManagerSource[] = "服务管理器";
constexpr const char kDefaultSource[] = "默认位置";

// A variable counts as passed only when it is set and non-empty, so an empty one is looked for and
// may be overwritten.
bool passed(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

/// The texts of an "as" reply (the manager's environment, the bus's
/// names); nothing for a failed call or any other shape.
std::vector<std::string> texts_of(const std::optional<Json>& reply) {
  std::vector<std::string> entries;
  // A failed call (nullopt) or a reply that is not an array gives no entries; elements that are
  // not strings are skipped.
  if (!reply || !reply->is_array()) return entries;
  for (const Json& entry : *reply) {
    if (entry.is_string()) entries.push_back(entry.get<std::string>());
  }
  return entries;
}

}  // namespace

std::vector<SessionFinding> complete_session(const std::vector<std::string>& missing,
                                             const std::vector<std::string>& manager_environment,
                                             const std::vector<std::string>& owned_names,
                                             const std::string& runtime_folder) {
  std::vector<SessionFinding> found;
  for (const std::string& name : missing) {
    const char* value = find_variable(manager_environment, name);
    // An empty manager value is not taken: with "WAYLAND_DISPLAY=" nothing is found for it, and
    // for the desktop or the runtime folder the next source is tried.
    if (value && *value) {
      found.push_back({name, value, kManagerSource});
      continue;
    }
    if (name == "XDG_CURRENT_DESKTOP") {
      // The first owned entry in kShellNames wins, whatever order owned_names has: with Xfconf and
      // GNOME Shell both owned, GNOME is chosen.
      const ShellName* shell =
          std::find_if(std::begin(kShellNames), std::end(kShellNames), [&](const ShellName& s) {
            return std::find(owned_names.begin(), owned_names.end(), s.bus_name) !=
                   owned_names.end();
          });
      if (shell != std::end(kShellNames)) {
        found.push_back({name, shell->desktop, std::string("总线名称 ") + shell->bus_name});
      }
    } else if (name == "XDG_RUNTIME_DIR" && !runtime_folder.empty()) {
      found.push_back({name, runtime_folder, kDefaultSource});
    }
  }
  return found;
}

void find_user_session() {
  static bool done = false;
  if (done) return;
  // The flag is set before the lookup, so a lookup that finds nothing is not repeated on later
  // calls.
  done = true;

  std::vector<std::string> missing;
  for (const char* name : kSessionVariables) {
    if (!passed(name)) missing.emplace_back(name);
  }
  if (missing.empty()) return;

  // Both questions go out together: the manager's environment, and the
  // names owned on the bus when the desktop's name may have to come from
  // them.
  ObjectCall environment{"org.freedesktop.systemd1",
                         "/org/freedesktop/systemd1",
                         dbus::kPropertiesInterface,
                         "Get",
                         {{"s", "org.freedesktop.systemd1.Manager"}, {"s", "Environment"}}};
  environment.timeout_ms = kSessionLookupTimeoutMs;
  // A service manager runs before the bus does; some buses list one that
  // can only fail to start.
  environment.activate = false;
  std::vector<ObjectCall> calls{environment};
  // ListNames is asked only when the desktop's name is missing, so replies holds one or two
  // entries, and the size check below depends on that.
  if (!passed("XDG_CURRENT_DESKTOP")) {
    calls.emplace_back(dbus::kBusName, dbus::kBusPath, dbus::kBusName, "ListNames");
    calls.back().timeout_ms = kSessionLookupTimeoutMs;
  }
  const std::vector<std::optional<Json>> replies =
      desktop_bus().call_objects(calls, dbus::BusType::Session);

  const std::string runtime_folder = user_runtime_folder();
  const std::vector<SessionFinding> found =
      complete_session(missing, texts_of(replies[0]),
                       replies.size() > 1 ? texts_of(replies[1]) : std::vector<std::string>{},
                       is_folder(runtime_folder) ? runtime_folder : "");

  std::string told;
  for (const SessionFinding& f : found) {
    ::setenv(f.name.c_str(), f.value.c_str(), 1);
    told += (told.empty() ? "" : ", ") + f.name + "=" + f.value + "（" + f.source + "）";
  }
  std::string absent;
  // This is checked again after setenv, so only the variables that are still unset or empty are
  // reported.
  for (const std::string& name : missing) {
    if (!passed(name.c_str())) absent += (absent.empty() ? "" : ", ") + name;
  }
  std::string line = "用户会话环境: ";
  if (!told.empty()) line += "已补全 " + told;
  if (!absent.empty()) line += (told.empty() ? "未找到 " : "；未找到 ") + absent;
  Logger("desktop.session").info(line);
}

}  // namespace qelo::desktop
