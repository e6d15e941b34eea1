/*
 * Tells whether Ubuntu's dock and desktop-icons GNOME Shell extensions are in effect, and sets
 * their gsettings keys. The enabled set starts with the current session mode's enabledExtensions
 * from its JSON file. The user's enabled-extensions are added unless disable-user-extensions is
 * on, and then disabled-extensions are removed. The mode comes from $GNOME_SHELL_SESSION_MODE,
 * else from the first entry of $XDG_CURRENT_DESKTOP. Any SettingsError while reading gives an
 * empty set, so both offer checks answer false.
 */
#include "system_tools/counterparts/ubuntu_extensions.h"

#include <algorithm>
#include <cstdlib>

#include "core/ascii.h"
#include "core/json_text.h"
#include "desktop/gnome_settings.h"
#include "platform/fs.h"
#include "platform/xdg_dirs.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gnome_settings.h"

namespace qelo {

using namespace desktop;

namespace {

constexpr const char* kShell = "org.gnome.shell";
constexpr const char* kDock = "org.gnome.shell.extensions.dash-to-dock";
constexpr const char* kDesktopIcons = "org.gnome.shell.extensions.ding";
/// GNOME Shell's own mode, which enables no extension.
constexpr const char* kUserMode = "user";

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A key missing from the schema reads as an empty list.
std::vector<std::string> strv_or_none(const char* key) {
  return gsettings_has_key(kShell, key) ? gsettings_get_strv(kShell, key)
                                        : std::vector<std::string>{};
}

bool extension_enabled(const std::string& uuid) {
  return contains(enabled_shell_extensions(), uuid);
}

}  // namespace

std::string gnome_shell_session_mode() {
  const char* mode = std::getenv("GNOME_SHELL_SESSION_MODE");
  std::string name;
  if (mode && *mode) {
    name = mode;
  } else {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string first = desktops ? desktops : "";
    // "ubuntu:GNOME" gives "ubuntu". An empty value or "GNOME", in any case, gives the user mode.
    first = first.substr(0, first.find(':'));
    name = first.empty() || iequals(first, "GNOME") ? kUserMode : first;
  }
  // The result is in lower case, so "Ubuntu" looks up "ubuntu.json".
  return lower_ascii(name);
}

std::vector<std::string> session_mode_extensions(const std::string& mode) {
  // A name with "/" or a leading "." is rejected, so the file looked up always sits directly
  // inside a modes folder.
  if (mode.empty() || mode.find('/') != std::string::npos || mode.front() == '.') return {};
  // The first XDG folder with a readable mode file decides the result; later folders are not read,
  // even when that file yields no list.
  for (const std::string& folder : xdg_data_folders()) {
    std::string text;
    if (read_whole_file(folder + "/gnome-shell/modes/" + mode + ".json", text,
                        kMaxSessionModeBytes) != 0) {
      continue;
    }
    std::vector<std::string> extensions;
    // Parsing does not throw; invalid JSON gives an empty list for this mode.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object() && parsed.contains("enabledExtensions") &&
        parsed["enabledExtensions"].is_array()) {
      for (const Json& uuid : parsed["enabledExtensions"]) {
        if (uuid.is_string()) extensions.push_back(uuid.get<std::string>());
      }
    }
    return extensions;
  }
  return {};
}

std::vector<std::string> enabled_shell_extensions() {
  try {
    std::vector<std::string> enabled = session_mode_extensions(gnome_shell_session_mode());
    const bool user_off = gsettings_has_key(kShell, "disable-user-extensions") &&
                          gsettings_get_bool(kShell, "disable-user-extensions");
    if (!user_off) {
      for (std::string& uuid : strv_or_none("enabled-extensions"))
        enabled.push_back(std::move(uuid));
    }
    const std::vector<std::string> disabled = strv_or_none("disabled-extensions");
    // disabled-extensions also removes uuids that came from the mode file.
    std::erase_if(enabled, [&](const std::string& uuid) { return contains(disabled, uuid); });
    return enabled;
  } catch (const SettingsError&) {
    return {};
  }
}

bool ubuntu_offers_dock() {
  // The dock's schema key must exist before any extension is checked.
  if (!on_gnome() || !gsettings_has_key(kDock, "extend-height")) return false;
  return std::any_of(std::begin(kDockExtensions), std::end(kDockExtensions), extension_enabled);
}

bool ubuntu_offers_desktop_icons() {
  return on_gnome() && gsettings_has_key(kDesktopIcons, "keep-arranged") &&
         extension_enabled(kDesktopIconsExtension);
}

std::string ubuntu_dock_mode(int mode) {
  // Only mode 1 turns extend-height on; any other value turns it off.
  gsettings_set_bool(kDock, "extend-height", mode == 1);
  const std::string text =
      std::string("成功切换dock模式为: ") + (mode == 1 ? "高效模式" : "时尚模式");
  control_log().info(text);
  return text;
}

std::string ubuntu_keep_arranged(bool on) {
  gsettings_set_bool(kDesktopIcons, "keep-arranged", on);
  const std::string text = on ? "已启用桌面自动整理" : "已禁用桌面自动整理";
  control_log().info(text);
  return text;
}

}  // namespace qelo
