#include "system_tools/counterparts/kde_settings.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/kde_config.h"

namespace qelo {
namespace {

constexpr const char* kKWin = "org.kde.KWin";
/// KWin's night light object: Plasma 6's, then Plasma 5's.
struct NightLightObject {
  const char* path;
  const char* interface;
};
constexpr NightLightObject kNightLightObjects[] = {
    {"/org/kde/KWin/NightLight", "org.kde.KWin.NightLight"},
    {"/ColorCorrect", "org.kde.kwin.ColorCorrect"},
};

/// The KGlobalSettings change type of a font change.
constexpr int kFontChanged = 1;

std::string logged(const std::string& text) {
  control_log().info(text);
  return text;
}

/// The fields of a Qt font text ("Noto Sans,10,-1,5,50,0,0,0,0,0").
std::vector<std::string> font_fields(const std::string& font) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t comma = font.find(',', start);
    fields.push_back(font.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

/// The fields of `font`, or of the default font when it has too few.
std::vector<std::string> usable_fields(const std::string& font) {
  std::vector<std::string> fields = font_fields(font);
  return fields.size() < 2 ? font_fields(kKdeDefaultFont) : fields;
}

std::string general_font() { return kde_read_config("kdeglobals", "General", "font"); }

/// KWin's night light properties, from the first object that answers.
Json night_light_state() {
  std::string failure;
  for (const NightLightObject& object : kNightLightObjects) {
    try {
      return desktop::desktop_bus().object_properties(kKWin, object.path, object.interface,
                                                      dbus::BusType::Session);
    } catch (const ServiceCallFailed& e) {
      failure = e.what();
    }
  }
  throw ServiceCallFailed(failure);
}

bool flag(const Json& state, const char* name) {
  return state.is_object() && state.contains(name) && state[name] == true;
}

}  // namespace

std::string kde_font_with_points(const std::string& font, double points) {
  std::vector<std::string> fields = usable_fields(font);
  std::string number = real_text(points);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  fields[1] = number;
  if (fields.size() > 2) fields[2] = "-1";
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ",") + field;
  return text;
}

double kde_font_text_points(const std::string& font) {
  const std::string size = usable_fields(font)[1];
  char* end = nullptr;
  const double points = std::strtod(size.c_str(), &end);
  return end != size.c_str() && *end == '\0' && points > 0 ? points : 0;
}

bool kde_offers_color_schemes() {
  // The program applies the scheme to a running session, whose display it
  // needs: without Plasma's shell or KWin it could only crash.
  return kde_config_tools_present() && kde_program({"plasma-apply-colorscheme"}) &&
         (desktop::desktop_bus().name_owned(kKWin, dbus::BusType::Session) ||
          desktop::desktop_bus().name_owned("org.kde.plasmashell", dbus::BusType::Session));
}

bool kde_offers_config() { return kde_config_tools_present(); }

bool kde_offers_night_light() {
  return kde_config_tools_present() &&
         desktop::desktop_bus().name_owned(kKWin, dbus::BusType::Session);
}

std::string kde_switch_theme(bool dark) {
  const std::string scheme = dark ? kKdeDarkScheme : kKdeLightScheme;
  run_kde_program({"plasma-apply-colorscheme", "--", scheme});
  // KConfig leaves out a value that equals the system's default (Breeze
  // Light), so an unset scheme is that one.
  const std::string now = kde_read_config("kdeglobals", "General", "ColorScheme", kKdeLightScheme);
  if (now != scheme) {
    throw KdeProgramFailed("plasma-apply-colorscheme left the colour scheme at '" + now + "'");
  }
  return logged(std::string("成功切换主题为: ") + (dark ? "深色" : "浅色"));
}

std::string kde_set_font_points(double points, const std::string& shown) {
  kde_write_config("kdeglobals", "General", "font", kde_font_with_points(general_font(), points));
  kde_notify_config("kdeglobals", {{"General", {"font"}}});
  // What the font settings module sends: KDE's applications (the platform
  // theme) and older KDE libraries take the new font from these.
  desktop::desktop_bus().emit_signal("/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
                                     {{"i", kFontChanged}, {"i", 0}}, dbus::BusType::Session);
  desktop::desktop_bus().emit_signal("/KDEPlatformTheme", "org.kde.KDEPlatformTheme",
                                     "refreshFonts", {}, dbus::BusType::Session);
  return logged("成功设置系统字体大小为: " + shown);
}

double kde_font_points() { return kde_font_text_points(general_font()); }

std::string kde_do_not_disturb(bool on) {
  std::optional<std::string> until;
  if (on) {
    const std::time_t later =
        std::time(nullptr) +
        std::chrono::duration_cast<std::chrono::seconds>(kKdeDoNotDisturbSpan).count();
    std::tm local{};
    localtime_r(&later, &local);
    // KConfig's form of a date and time: year,month,day,hour,minute,second.
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    until = text;
  }
  kde_write_config("plasmanotifyrc", "DoNotDisturb", "Until", until);
  kde_notify_config("plasmanotifyrc", {{"DoNotDisturb", {"Until"}}});
  return logged(on ? "成功开启勿扰模式" : "成功关闭勿扰模式");
}

std::string kde_night_light(bool on) {
  if (!flag(night_light_state(), "available")) {
    fail_logged(ErrorKind::OperationFailed, "设备不支持色温调节");
  }
  kde_write_config("kwinrc", "NightColor", "Active", on ? "true" : "false");
  std::vector<std::string> keys = {"Active"};
  if (on) {
    kde_write_config("kwinrc", "NightColor", "Mode", "Constant");
    kde_write_config("kwinrc", "NightColor", "NightTemperature",
                     std::to_string(kKdeNightLightKelvin));
    keys.insert(keys.end(), {"Mode", "NightTemperature"});
  }
  // KWin takes the change from the signal; its reconfigure alone does not.
  kde_notify_config("kwinrc", {{"NightColor", keys}});
  const auto deadline = std::chrono::steady_clock::now() + kKdeNightLightWait;
  while (flag(night_light_state(), "enabled") != on) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw KdeProgramFailed("KWin did not take the night light setting within " +
                             std::to_string(kKdeNightLightWait.count()) + " ms");
    }
    std::this_thread::sleep_for(kKdeNightLightPoll);
  }
  return logged(on ? "护眼模式已启用" : "护眼模式已禁用");
}

}  // namespace qelo
