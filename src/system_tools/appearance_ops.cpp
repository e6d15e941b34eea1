// The appearance operations: wallpaper, colour theme, font size and dock
// mode, through the appearance, display, window-manager and dock services.
//
// Only the theme depends on the generation (K31 sets the gtk theme by name;
// every other version rewrites the global theme id). Where the appearance
// service is absent, GNOME's settings serve the wallpaper, theme and font
// size (counterparts/gnome_settings.h), or Xfce's
// (counterparts/xfce_settings.h), or KDE Plasma's programs
// (counterparts/kde_settings.h, kde_shell.h), as desktop_route.h decides;
// the dock's is Ubuntu's dock extension (counterparts/ubuntu_extensions.h).
// Each operation checks its argument before any service call where it can,
// and leaves the rest of its failure handling to guarded().
#include <stdexcept>

#include "core/args.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/generation.h"
#include "platform/fs.h"
#include "platform/path_fence.h"
#include "system_tools/appearance_rules.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gnome_settings.h"
#include "system_tools/counterparts/kde_settings.h"
#include "system_tools/counterparts/kde_shell.h"
#include "system_tools/counterparts/ubuntu_extensions.h"
#include "system_tools/counterparts/xfce_settings.h"
#include "system_tools/operations.h"
#include "system_tools/plain_values.h"

namespace qelo {

using desktop::desktop_bus;
using desktop::Route;

namespace {

/// The way of an appearance tool: the appearance service, else GNOME's
/// settings where `gnome_offers` says so, else Xfce's where `xfce_offers`
/// does, else KDE's where `kde_offers` does.
Route appearance_route(bool (*gnome_offers)(), bool (*kde_offers)(),
                       bool (*xfce_offers)() = xfce_offers_settings) {
  return desktop::choose_route(
      desktop::NativeMark::service("APPEARANCE"),
      {{Route::Gnome, gnome_offers}, {Route::Xfce, xfce_offers}, {Route::Kde, kde_offers}});
}

/// The wallpaper file given (a path or a file URL) as a local path;
/// NotFound "指定的壁纸文件不存在: {path}" when there is no such file, and
/// OperationFailed "切换壁纸失败: {refusal}" when it lies outside the fence
/// (platform/path_fence.h). The desktop opens it by its path: checked,
/// not pinned.
std::string wallpaper_file(const Json& given) {
  const std::string path = wallpaper_local_path(expect_text(given, "file_url"));
  if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
  bool exists = false;
  try {
    exists = path_exists(fence_object(path).path());
  } catch (const ToolError& e) {
    fail_logged(ErrorKind::OperationFailed, "切换壁纸失败: " + e.message());
  }
  if (!exists) fail_logged(ErrorKind::NotFound, "指定的壁纸文件不存在: " + path);
  return path;
}

}  // namespace

std::string _switch_wallpaper(const std::optional<Json>& file_url, CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"切换壁纸时发生错误", "切换壁纸失败"}};
  return guarded(control_log(), rules, [&] {
    const Json given = file_url.value_or(Json(nullptr));
    control_log().info("尝试切换壁纸: " + value_text(given));
    const bool chosen =
        !given.is_null() && !(given.is_string() && given.get_ref<const std::string&>().empty());
    const Route route =
        appearance_route(gnome_offers_wallpaper, plasma_shell_present, xfce_offers_wallpaper);
    if (route == Route::NotOffered) fail_not_offered(rules, "壁纸设置");
    if (route == Route::Kde) {
      return chosen ? plasma_set_wallpaper(wallpaper_file(given)) : plasma_next_wallpaper();
    }
    if (route == Route::Gnome) {
      return chosen ? gnome_set_wallpaper(wallpaper_file(given)) : gnome_next_wallpaper();
    }
    if (route == Route::Xfce) {
      // Xfce keeps no list of wallpapers to step through.
      if (!chosen) fail_not_offered(rules, "壁纸列表");
      return xfce_set_wallpaper(wallpaper_file(given));
    }

    // The three reads come first, also when a file is given.
    const Json list_reply = desktop_bus().send("APPEARANCE", "List", {"background"});
    const std::string primary =
        reply_text(desktop_bus().get_property("DISPLAY", "Primary"), "Primary");
    const std::string current =
        reply_text(desktop_bus().send("WM", "GetCurrentWorkspaceBackgroundForMonitor", {primary}),
                   "current wallpaper");

    if (chosen) {
      const std::string path = wallpaper_file(given);
      desktop_bus().send("APPEARANCE", "SetMonitorBackground", {primary, path});
      control_log().info("成功设置壁纸: " + path);
      return "成功设置壁纸: " + path;
    }

    std::vector<std::string> ids;
    if (!reply_text(list_reply, "wallpaper list").empty()) {
      Json list;
      try {
        list = parse_json_reply(list_reply, "wallpaper list");
      } catch (const NotJson& e) {
        fail_logged(ErrorKind::OperationFailed, "解析壁纸列表失败",
                    std::string("解析壁纸列表JSON失败: ") + e.what());
      }
      ids = wallpaper_ids(list);
    }
    if (ids.empty() || primary.empty()) {
      fail_logged(ErrorKind::OperationFailed, "获取壁纸列表或主屏幕失败");
    }
    const std::string& next = ids[next_wallpaper_position(ids, current)];
    desktop_bus().send("APPEARANCE", "SetMonitorBackground", {primary, next});
    control_log().info("成功切换壁纸");
    return std::string("成功切换壁纸");
  });
}

std::string _switch_system_theme(const Json& theme, CallContext&) {
  static const char* const k31_names[] = {"tarvik", "tarvik-dark", "tarvik-auto"};
  static const char* const words[] = {"浅色", "深色", "自动"};
  static const char* const suffixes[] = {".light", ".dark", ""};
  const FailureRules rules{
      {ErrorKind::InvalidArgument}, {}, {"切换系统主题时发生错误", "切换系统主题失败"}};
  return guarded(control_log(), rules, [&] {
    const std::string shown = value_text(theme);
    control_log().info("尝试切换系统主题: " + shown);
    std::optional<int> choice = choice_value(theme, 3);
    if (!choice) {
      fail_logged(ErrorKind::InvalidArgument,
                  "无效的主题类型: " + shown + "，必须为0（浅色）、1（深色）或2（自动）",
                  "无效的主题类型: " + shown);
    }
    const Route route = appearance_route(gnome_offers_theme, kde_offers_color_schemes);
    if (route == Route::NotOffered) fail_not_offered(rules, "主题切换");
    if (route == Route::Gnome || route == Route::Xfce || route == Route::Kde) {
      // None of these desktops has a setting that follows the time of day.
      if (*choice == 2) fail_not_offered(rules, "自动主题");
      const bool dark = *choice == 1;
      if (route == Route::Kde) return kde_switch_theme(dark);
      if (route == Route::Gnome) return gnome_switch_theme(dark);
      std::optional<std::string> switched = xfce_switch_theme(dark);
      if (!switched) fail_not_offered(rules, "深色主题");
      return *switched;
    }
    if (desktop::generation().is_k31) {
      control_log().debug("使用K31系统切换方式");
      const std::string name = k31_names[*choice];
      desktop_bus().send("APPEARANCE", "Set", {"gtk", name});
      control_log().info("成功切换主题为: " + name);
      return "成功切换主题为: " + name;
    }
    control_log().debug("使用K34系统切换方式");
    const std::string current =
        reply_text(desktop_bus().get_property("APPEARANCE", "GlobalTheme"), "GlobalTheme");
    if (current.empty()) fail_logged(ErrorKind::OperationFailed, "获取当前主题失败");
    const std::string base = current.substr(0, current.find('.'));
    desktop_bus().send("APPEARANCE", "Set", {"GlobalTheme", base + suffixes[*choice]});
    control_log().info(std::string("成功切换主题为: ") + words[*choice]);
    return std::string("成功切换主题为: ") + words[*choice];
  });
}

std::string _get_system_font_size(const Json& size, CallContext&) {
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           {},
                           {"字体大小操作时发生未知错误", "字体大小操作失败"}};
  return guarded(control_log(), rules, [&] {
    const std::string shown = value_text(size);
    control_log().info("尝试获取或设置系统字体大小: " + shown);
    std::optional<double> requested = number_value(size);
    if (!requested) {
      throw TypeMismatch(std::string("size must be a number, not ") + json_type_name(size));
    }

    std::optional<double> points;
    if (*requested > 0) {
      points = point_size_for(*requested);
      if (!points) {
        fail_logged(ErrorKind::InvalidArgument,
                    "无效的字号 " + shown + "，只支持: " + kFontSizesText, "无效的字号: " + shown);
      }
    }
    const Route route = appearance_route(gnome_offers_font_scaling, kde_offers_config);
    if (route == Route::NotOffered) fail_not_offered(rules, "字体大小设置");
    if (route == Route::Gnome) {
      return points ? gnome_set_font_size(*requested, shown) : gnome_font_size();
    }
    if (route == Route::Xfce || route == Route::Kde) {
      const bool kde = route == Route::Kde;
      if (points)
        return kde ? kde_set_font_points(*points, shown) : xfce_set_font_points(*points, shown);
      const double now = kde ? kde_font_points() : xfce_font_points();
      const std::string answer = std::to_string(nearest_font_size(now));
      control_log().info("当前系统字体大小为: " + answer);
      return "当前系统字体大小为: " + answer;
    }

    if (points) {
      try {
        desktop_bus().set_property("APPEARANCE", "FontSize", *points);
      } catch (...) {
        fail_logged(ErrorKind::OperationFailed, "设置字体大小失败",
                    "设置字体大小失败: " + current_exception_message());
      }
      control_log().info("成功设置系统字体大小为: " + shown);
      return "成功设置系统字体大小为: " + shown;
    }

    double current = 0;
    try {
      const Json reply = desktop_bus().get_property("APPEARANCE", "FontSize");
      std::optional<double> read = real_value(reply);
      if (!read) throw TypeMismatch("FontSize does not read as a real: " + to_json_text(reply));
      current = *read;
    } catch (...) {
      fail_logged(ErrorKind::OperationFailed, "获取字体大小失败",
                  "获取字体大小失败: " + current_exception_message());
    }
    const std::string answer = std::to_string(nearest_font_size(current));
    control_log().info("当前系统字体大小为: " + answer);
    return "当前系统字体大小为: " + answer;
  });
}

std::string _switch_dock_mode(const Json& mode, CallContext&) {
  static const char* const names[] = {"时尚模式", "高效模式"};
  const FailureRules rules{
      {ErrorKind::InvalidArgument}, {}, {"切换dock模式时发生错误", "切换dock模式失败"}};
  return guarded(control_log(), rules, [&] {
    const std::string shown = value_text(mode);
    control_log().info("尝试切换dock模式: " + shown);
    std::optional<int> choice = choice_value(mode, 2);
    if (!choice) {
      fail_logged(ErrorKind::InvalidArgument,
                  "无效的dock模式: " + shown + "，必须为0（时尚模式）或1（高效模式）",
                  "无效的dock模式: " + shown);
    }
    const Route route = desktop::choose_route(desktop::NativeMark::service("DOCK"),
                                              {{Route::Gnome, ubuntu_offers_dock}});
    if (route == Route::NotOffered) fail_not_offered(rules, "任务栏显示模式设置");
    if (route == Route::Gnome) return ubuntu_dock_mode(*choice);
    desktop_bus().set_property("DOCK", "DisplayMode", *choice);
    control_log().info(std::string("成功切换dock模式为: ") + names[*choice]);
    return std::string("成功切换dock模式为: ") + names[*choice];
  });
}

}  // namespace qelo
