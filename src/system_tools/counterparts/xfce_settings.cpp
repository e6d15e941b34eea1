#include "system_tools/counterparts/xfce_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/gnome_settings.h"
#include "platform/child_process.h"
#include "platform/fs.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gtk_themes.h"
#include "system_tools/counterparts/xfce_backdrop.h"

namespace qelo {
namespace {

constexpr const char* kXfconf = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
constexpr const char* kXfdesktop = "org.xfce.xfdesktop";
/// GTK 4 and libadwaita programs read the theme from here.
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

Json call(const std::string& method, std::vector<dbus::TypedValue> args,
          std::optional<dbus::TypedValue> variant = std::nullopt) {
  desktop::ObjectCall c{kXfconf, kXfconfPath, kXfconf, method, std::move(args)};
  c.variant = std::move(variant);
  c.timeout_ms = desktop::kSettingsWriteTimeoutMs;
  return desktop::desktop_bus().call_object(c, dbus::BusType::Session);
}

/// Whether xfconf's error says the property or channel is not set. Its
/// error names are fixed; its texts are translated, so the English one
/// counts only where the name is missing.
bool not_set(const ServiceCallFailed& e) {
  const std::string_view message = e.what();
  return message.starts_with("org.xfce.Xfconf.Error.PropertyNotFound:") ||
         message.starts_with("org.xfce.Xfconf.Error.ChannelNotFound:") ||
         message.find("does not exist") != std::string_view::npos;
}

/// A property's value; null when it is not set.
Json get(const std::string& channel, const std::string& property) {
  try {
    return call("GetProperty", {{"s", channel}, {"s", property}});
  } catch (const ServiceCallFailed& e) {
    if (not_set(e)) return nullptr;
    throw;
  }
}

void set(const std::string& channel, const std::string& property, dbus::TypedValue value) {
  call("SetProperty", {{"s", channel}, {"s", property}}, std::move(value));
}

std::string text_or(const Json& value, const char* fallback) {
  return value.is_string() && !value.get_ref<const std::string&>().empty()
             ? value.get<std::string>()
             : fallback;
}

// "Sans Bold 10" -> ("Sans Bold", 10); no trailing number -> (font, 0).
std::pair<std::string, double> split_font(const std::string& font) {
  size_t blank = font.find_last_of(' ');
  if (blank != std::string::npos) {
    char* end = nullptr;
    const std::string tail = font.substr(blank + 1);
    double size = std::strtod(tail.c_str(), &end);
    if (end && *end == '\0' && !tail.empty()) return {font.substr(0, blank), size};
  }
  return {font, 0};
}

// What Xfce's appearance dialog sets besides the theme: GSettings for
// GTK 4 and libadwaita programs, and the window manager's theme of the same
// name when the user has asked for the two to go together. These follow
// the theme; one that cannot be written is logged and does not undo it.
void mirror_theme(const std::string& theme, bool dark, const std::vector<std::string>& folders) {
  try {
    if (desktop::gsettings_has_key(kGnomeInterface, "gtk-theme"))
      desktop::gsettings_set_string(kGnomeInterface, "gtk-theme", theme);
    if (desktop::gsettings_has_key(kGnomeInterface, "color-scheme"))
      desktop::gsettings_set_string(kGnomeInterface, "color-scheme",
                                    dark ? "prefer-dark" : "default");
  } catch (const desktop::SettingsError& e) {
    control_log().warning(std::string("GSettings theme not mirrored: ") + e.what());
  }
  const Json sync = get("xsettings", "/Xfce/SyncThemes");
  if (sync.is_boolean() && sync.get<bool>() && xfwm4_theme_installed(theme, folders)) {
    set("xfwm4", "/general/theme", {"s", theme});
  }
}

/// The image properties the channel has now.
std::vector<std::string> backdrop_properties() {
  Json all;
  try {
    all = call("GetAllProperties", {{"s", "xfce4-desktop"}, {"s", "/backdrop"}});
  } catch (const ServiceCallFailed& e) {
    if (!not_set(e)) throw;
  }
  std::vector<std::string> names;
  if (all.is_object()) {
    for (const auto& [name, value] : all.items()) names.push_back(name);
  }
  return backdrop_image_properties(names, {}, 0);
}

/// The X server's outputs (xrandr); none where it cannot say.
std::vector<std::string> screen_outputs() {
  try {
    const ChildResult run =
        run_child({kXrandrProgram, "--listactivemonitors"},
                  {.time_limit = std::chrono::milliseconds(kXrandrTimeLimitMs)});
    if (run.exit_code == 0) return active_monitor_outputs(run.out);
    control_log().warning("xrandr --listactivemonitors: " +
                          (run.timed_out ? "timed out" : run.err));
  } catch (const ToolError& e) {
    control_log().warning(std::string("xrandr --listactivemonitors: ") + e.what());
  }
  return {};
}

/// The workspaces xfdesktop may show: xfwm4's count, and the one shown on
/// all of them in single-workspace mode (at most kXfceMaxWorkspaces).
int workspace_count() {
  auto whole = [](const Json& value, int64_t otherwise) {
    return value.is_number_integer() ? value.get<int64_t>() : otherwise;
  };
  const int64_t count = whole(get("xfwm4", "/general/workspace_count"), kXfceDefaultWorkspaces);
  const int64_t single = whole(get("xfce4-desktop", "/backdrop/single-workspace-number"), 0);
  return static_cast<int>(std::clamp<int64_t>(std::max(count, single + 1), 1, kXfceMaxWorkspaces));
}

}  // namespace

bool xfce_offers_settings() {
  if (desktop::current_desktop() != "XFCE") return false;
  return desktop::desktop_bus().name_available(kXfconf, dbus::BusType::Session).value_or(false);
}

std::optional<std::string> xfce_switch_theme(bool dark) {
  const std::vector<std::string> folders = gtk_theme_folders();
  const std::optional<std::string> theme = gtk_theme_variant(
      text_or(get("xsettings", "/Net/ThemeName"), kXfceDefaultTheme), dark, folders);
  if (!theme) return std::nullopt;
  set("xsettings", "/Net/ThemeName", {"s", *theme});
  mirror_theme(*theme, dark, folders);
  const std::string text = std::string("成功切换主题为: ") + (dark ? "深色" : "浅色");
  control_log().info(text);
  return text;
}

std::string xfce_set_font_points(double points, const std::string& shown) {
  const std::string family =
      split_font(text_or(get("xsettings", "/Gtk/FontName"), kXfceDefaultFont)).first;
  std::string number = real_text(points);
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0)
    number.resize(number.size() - 2);
  set("xsettings", "/Gtk/FontName", {"s", family + " " + number});
  control_log().info("成功设置系统字体大小为: " + shown);
  return "成功设置系统字体大小为: " + shown;
}

double xfce_font_points() {
  return split_font(text_or(get("xsettings", "/Gtk/FontName"), kXfceDefaultFont)).second;
}

bool xfce_offers_wallpaper() {
  if (!xfce_offers_settings()) return false;
  try {
    return desktop::desktop_bus()
               .name_available(kXfdesktop, dbus::BusType::Session)
               .value_or(false) ||
           !backdrop_properties().empty();
  } catch (const ToolError&) {
    return false;
  }
}

std::string xfce_set_wallpaper(const std::string& path) {
  const std::vector<std::string> keys =
      backdrop_image_properties(backdrop_properties(), screen_outputs(), workspace_count());
  if (keys.empty()) {
    throw std::runtime_error("the X server lists no monitor for xfdesktop's wallpaper");
  }
  // xfdesktop reads the path from its own working folder.
  const std::string file = absolute_path(path);
  for (const std::string& key : keys) set("xfce4-desktop", key, {"s", file});
  control_log().info("成功设置壁纸: " + path);
  return "成功设置壁纸: " + path;
}

std::string xfce_do_not_disturb(bool on) {
  set("xfce4-notifyd", "/do-not-disturb", {"b", on});
  const std::string text = on ? "成功开启勿扰模式" : "成功关闭勿扰模式";
  control_log().info(text);
  return text;
}

}  // namespace qelo
