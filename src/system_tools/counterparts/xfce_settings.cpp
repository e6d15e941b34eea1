#include "system_tools/counterparts/xfce_settings.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "platform/fs.h"
#include "system_tools/control_log.h"

namespace qelo {
namespace {

constexpr const char* kXfconf = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";
constexpr const char* kDarkSuffix = "-dark";
/// The backdrop property set when none exists yet.
constexpr const char* kFirstBackdrop = "/backdrop/screen0/monitor0/workspace0/last-image";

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

}  // namespace

bool xfce_offers_settings() {
  if (desktop::current_desktop() != "XFCE") return false;
  return desktop::desktop_bus().name_available(kXfconf, dbus::BusType::Session).value_or(false);
}

std::string xfce_switch_theme(bool dark) {
  std::string base = text_or(get("xsettings", "/Net/ThemeName"), kXfceDefaultTheme);
  const std::string_view suffix = kDarkSuffix;
  if (base.size() > suffix.size() && std::string_view(base).ends_with(suffix)) {
    base.resize(base.size() - suffix.size());
  }
  set("xsettings", "/Net/ThemeName", {"s", dark ? base + kDarkSuffix : base});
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

std::string xfce_set_wallpaper(const std::string& path) {
  Json all;
  try {
    all = call("GetAllProperties", {{"s", "xfce4-desktop"}, {"s", "/backdrop"}});
  } catch (const ServiceCallFailed& e) {
    if (!not_set(e)) throw;
  }
  std::vector<std::string> keys;
  if (all.is_object()) {
    for (const auto& [key, value] : all.items()) {
      if (key != "/last-image" && std::string_view(key).ends_with("/last-image"))
        keys.push_back(key);
    }
  }
  if (keys.empty()) keys.push_back(kFirstBackdrop);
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
