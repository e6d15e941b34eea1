/*
 * Finds a kernel backlight device and sets it through logind's Session.SetBrightness on the system
 * bus. backlight_folder picks the device folder, and find_backlight reads max_brightness and
 * brightness for each entry in name order. It keeps the first entry with both values readable and
 * a positive maximum. set_backlight scales a fraction by that maximum and sends it to the session
 * that session_path finds; ListSessions is asked anew on each call.
 */
#include "system_tools/counterparts/logind_backlight.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/args.h"
#include "core/json_text.h"
#include "desktop/desktop_bus.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kLogindSession = "org.freedesktop.login1.Session";

// Reads at most kMaxBacklightFileBytes. strtoll stops at the trailing newline, so "255\n" gives
// 255. A failed read, text with no leading digits, or a negative value gives nullopt.
std::optional<long long> read_number(const std::string& path) {
  std::string text;
  if (read_whole_file(path, text, kMaxBacklightFileBytes) != 0) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || value < 0) return std::nullopt;
  return value;
}

/// The object path of this user's logind session.
std::string session_path() {
  const Json sessions = desktop::desktop_bus().call_object(
      {kLogind, kLogindPath, kLogindManager, "ListSessions"}, dbus::BusType::System);
  if (!sessions.is_array()) {
    throw TypeMismatch("ListSessions answered an unexpected shape: " + to_json_text(sessions));
  }
  // A session matching $XDG_SESSION_ID wins; otherwise the first session of this user, in
  // ListSessions order, is used.
  const char* wanted = std::getenv("XDG_SESSION_ID");
  std::string first;
  for (const Json& s : sessions) {
    // (id, uid, user, seat, path)
    if (!s.is_array() || s.size() != 5 || !s[0].is_string() || !s[1].is_number_integer() ||
        !s[4].is_string()) {
      throw TypeMismatch("ListSessions answered an unexpected shape: " + to_json_text(sessions));
    }
    // Sessions of other users are never chosen.
    if (s[1].get<long long>() != static_cast<long long>(::getuid())) continue;
    if (wanted && s[0] == wanted) return s[4].get<std::string>();
    if (first.empty()) first = s[4].get<std::string>();
  }
  if (first.empty()) throw TypeMismatch("logind has no session of this user");
  return first;
}

}  // namespace

std::string backlight_folder() {
  const char* dir = std::getenv("QELO_BACKLIGHT_DIR");
  // An empty variable counts as unset.
  return dir && *dir ? dir : "/sys/class/backlight";
}

std::optional<Backlight> find_backlight() {
  const std::string folder = backlight_folder();
  UniqueFd fd(open_folder(folder));
  if (fd.get() < 0) return std::nullopt;
  std::vector<std::string> names;
  // The entry type is ignored. An entry without readable number files is dropped by read_number
  // below.
  for_each_entry(fd.get(), [&](std::string_view name, unsigned char) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    auto max = read_number(folder + "/" + name + "/max_brightness");
    auto now = read_number(folder + "/" + name + "/brightness");
    // A device whose maximum is 0 is skipped, so later scaling never multiplies by zero.
    if (max && now && *max > 0) return Backlight{name, *now, *max};
  }
  return std::nullopt;
}

bool logind_present() { return desktop::desktop_bus().name_owned(kLogind, dbus::BusType::System); }

void set_backlight(const Backlight& device, double fraction) {
  // For example, fraction 0.5 with maximum 255 gives llround(127.5) = 128. The clamp below keeps
  // out-of-range fractions inside 0..max, so 1.2 gives 306, which is sent as 255.
  const long long value = std::llround(fraction * static_cast<double>(device.max_brightness));
  desktop::desktop_bus().call_object({kLogind,
                                      session_path(),
                                      kLogindSession,
                                      "SetBrightness",
                                      {{"s", "backlight"},
                                       {"s", device.name},
                                       {"u", std::clamp(value, 0LL, device.max_brightness)}}},
                                     dbus::BusType::System);
}

}  // namespace qelo
