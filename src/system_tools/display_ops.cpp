// The display operations: copy/extend mode, switching the single screen,
// eye protection and brightness, all through the display service
// ("DISPLAY", session bus). None depends on the generation. Where the
// display service is absent: GNOME's Mutter and night light, KDE's KScreen
// and KWin's night light, the kernel's backlight (counterparts/).
#include <algorithm>
#include <functional>

#include "core/args.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gnome_display.h"
#include "system_tools/counterparts/gnome_settings.h"
#include "system_tools/counterparts/kde_screen.h"
#include "system_tools/counterparts/kde_settings.h"
#include "system_tools/counterparts/logind_backlight.h"
#include "system_tools/display_rules.h"
#include "system_tools/operations.h"
#include "system_tools/plain_values.h"

namespace qelo {

using desktop::desktop_bus;
using desktop::Route;

namespace {

const char kDisplay[] = "DISPLAY";
constexpr int kCopyMode = 1;
constexpr int kExtendMode = 2;
constexpr int kSingleMode = 3;
constexpr int kManualColourMethod = 2;
constexpr int kColourMethodOff = 0;
constexpr int kEyeProtectionKelvin = 3500;
constexpr long long kBrightnessStep = 10;

/// The primary screen's name; an empty one fails with "获取主屏幕失败".
std::string primary_screen() {
  std::string primary = reply_text(desktop_bus().get_property(kDisplay, "Primary"), "Primary");
  if (primary.empty()) fail_logged(ErrorKind::OperationFailed, "获取主屏幕失败");
  return primary;
}

std::vector<std::string> screens() {
  return screen_list(desktop_bus().send(kDisplay, "ListOutputNames"));
}

/// The way of the screen layout tools: the display service, else
/// GNOME's (Mutter), else KDE's (KScreen).
Route display_route() {
  return desktop::choose_route(
      desktop::NativeMark::service(kDisplay),
      {{Route::GnomeDisplay, gnome_display_present}, {Route::Kde, kscreen_present}});
}

long long display_mode_of(const Json& reply) {
  std::optional<long long> mode = integer_value(reply);
  if (!mode) throw TypeMismatch("DisplayMode does not read as an integer: " + to_json_text(reply));
  return *mode;
}

}  // namespace

std::string _display_mode(const Json& mode, CallContext&) {
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           {},
                           {"设置显示模式时发生错误", "设置显示模式失败"}};
  return guarded(control_log(), rules, [&] {
    const std::string shown = value_text(mode);
    control_log().info("尝试设置显示模式: " + shown);
    int wanted = 0;
    if (mode == "Copy") {
      wanted = kCopyMode;
    } else if (mode == "Extend") {
      wanted = kExtendMode;
    } else {
      fail_logged(ErrorKind::InvalidArgument,
                  "无效的显示模式 " + shown + "，只支持: Copy复制, Extend扩展",
                  "无效的显示模式: " + shown);
    }
    const Route route = display_route();
    if (route == Route::NotOffered) fail_not_offered(rules, "显示模式设置");
    if (route == Route::GnomeDisplay) return gnome_display_mode(wanted == kCopyMode, shown);
    if (route == Route::Kde) return kscreen_display_mode(wanted == kCopyMode, shown);
    if (screens().size() <= 1) {
      fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法设置显示模式");
    }
    if (display_mode_of(desktop_bus().get_property(kDisplay, "DisplayMode")) == wanted) {
      control_log().info("当前显示模式已为: " + shown);
      return "当前显示模式已为: " + shown;
    }
    const std::string primary = primary_screen();
    desktop_bus().send(kDisplay, "SwitchMode", {wanted, primary});
    control_log().info("成功设置显示模式为: " + shown);
    return "成功设置显示模式为: " + shown;
  });
}

std::string _switch_screen(CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"切换屏幕时发生未知错误", "切换屏幕失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试切换主显示屏幕");
    const Route route = display_route();
    if (route == Route::NotOffered) fail_not_offered(rules, "屏幕切换");
    if (route == Route::GnomeDisplay) return gnome_switch_screen();
    if (route == Route::Kde) return kscreen_switch_screen();
    const Json mode = desktop_bus().get_property(kDisplay, "DisplayMode");
    const std::string primary = primary_screen();
    const std::vector<std::string> names = screens();
    if (names.size() <= 1) fail_logged(ErrorKind::OperationFailed, "只有一个屏幕，无法切换");

    if (display_mode_of(mode) == kSingleMode) {
      auto it = std::find(names.begin(), names.end(), primary);
      if (it == names.end()) fail_logged(ErrorKind::OperationFailed, "当前屏幕不在屏幕列表中");
      const std::string& next = ++it == names.end() ? names.front() : *it;
      desktop_bus().send(kDisplay, "SwitchMode", {kSingleMode, next});
      control_log().info("成功切换主屏幕到: " + next);
      return "成功切换主屏幕到: " + next;
    }
    desktop_bus().send(kDisplay, "SwitchMode", {kSingleMode, primary});
    control_log().info("成功切换到单屏模式，主屏幕: " + primary);
    return "成功切换到单屏模式，主屏幕: " + primary;
  });
}

std::string _display_eyes_protection(const Json& on, CallContext&) {
  const FailureRules rules{
      {ErrorKind::OperationFailed}, {}, {"配置护眼模式时发生未知错误", "配置护眼模式失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试设置护眼模式: " + value_text(on));
    const bool enable = expect_bool(on, "on");
    const Route route = desktop::choose_route(
        desktop::NativeMark::service(kDisplay),
        {{Route::Gnome, gnome_offers_night_light}, {Route::Kde, kde_offers_night_light}});
    if (route == Route::NotOffered) fail_not_offered(rules, "护眼模式");
    if (route == Route::Gnome) return gnome_night_light(enable);
    if (route == Route::Kde) return kde_night_light(enable);
    const Json supported = desktop_bus().send(kDisplay, "SupportSetColorTemperature");
    if (!supported.is_null() && !supported.is_boolean()) {
      throw TypeMismatch("SupportSetColorTemperature did not answer a boolean: " +
                         to_json_text(supported));
    }
    if (supported == false) fail_logged(ErrorKind::OperationFailed, "设备不支持色温调节");
    if (enable) {
      desktop_bus().send(kDisplay, "SetMethodAdjustCCT", {kManualColourMethod});
      control_log().debug("设置色温为: " + std::to_string(kEyeProtectionKelvin) + "K");
      desktop_bus().send(kDisplay, "SetColorTemperature", {kEyeProtectionKelvin});
      control_log().info("护眼模式已启用");
      return std::string("护眼模式已启用");
    }
    desktop_bus().send(kDisplay, "SetMethodAdjustCCT", {kColourMethodOff});
    control_log().info("护眼模式已禁用");
    return std::string("护眼模式已禁用");
  });
}

namespace {

/// The primary screen's brightness as a whole percentage, from the
/// "Brightness" map (screen name to fraction).
long long current_brightness(const std::string& primary) {
  const Json reply = desktop_bus().get_property(kDisplay, "Brightness");
  const bool empty_text = reply.is_string() && reply.get_ref<const std::string&>().empty();
  if (reply.is_null() || reply.empty() || empty_text) {
    fail_logged(ErrorKind::OperationFailed, "获取亮度失败");
  }
  std::optional<double> fraction;
  if (reply.is_object()) {
    for (const auto& [screen, value] : reply.items()) {
      std::optional<double> real = real_value(value);
      if (!real) {
        fail_logged(ErrorKind::InvalidArgument, "解析亮度数据失败: brightness of '" + screen +
                                                    "' is not a number: " + to_json_text(value));
      }
      if (screen == primary) fraction = real;
    }
  }
  if (!fraction) fail_logged(ErrorKind::OperationFailed, "未找到主屏幕的亮度值");
  long long percent = brightness_percent(*fraction);
  control_log().debug("当前亮度: " + std::to_string(percent) + "%");
  return percent;
}

/// The shared steps of the brightness tool: `current()` reads the
/// percentage (for a relative step only), `set(fraction)` writes.
std::string adjust_brightness(const Json& brightness, const Json& adjustment,
                              const std::function<long long()>& current,
                              const std::function<void(double)>& set) {
  std::optional<double> step = number_value(adjustment);
  if (!step) {
    throw TypeMismatch(std::string("adjustment must be a number, not ") +
                       json_type_name(adjustment));
  }

  double fraction = 0;
  std::string shown;
  if (*step != 0) {
    const long long now = current();
    long long next = 0;
    if (*step == 1) {
      if (now >= 100) {
        control_log().info("亮度已达到最大值");
        return std::string("亮度已达到最大值（100%）");
      }
      next = std::min(now + kBrightnessStep, 100LL);
    } else {
      if (now <= 0) {
        control_log().info("亮度已达到最小值");
        return std::string("亮度已达到最小值（0%）");
      }
      next = std::max(now - kBrightnessStep, 0LL);
    }
    fraction = static_cast<double>(next) / 100.0;
    shown = std::to_string(next);
  } else {
    std::optional<double> value = number_value(brightness);
    if (!value) {
      throw TypeMismatch(std::string("brightness must be a number, not ") +
                         json_type_name(brightness));
    }
    if (*value < 0 || *value > 100) {
      fail_logged(ErrorKind::InvalidArgument, "亮度值必须在0-100之间",
                  "无效的亮度值: " + value_text(brightness));
    }
    fraction = *value / 100.0;
    shown = number_text(brightness);
  }
  set(fraction);
  control_log().info("成功设置亮度为: " + shown + "%");
  return "成功设置亮度为: " + shown + "%";
}

}  // namespace

std::string _adjust_display_brightness(const Json& brightness, const Json& adjustment,
                                       CallContext&) {
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           {},
                           {"调整显示器亮度时发生未知错误", "调整显示器亮度失败"}};
  return guarded(control_log(), rules, [&] {
    control_log().info("尝试调整显示器亮度: value=" + value_text(brightness) +
                       ", adjustment=" + value_text(adjustment));
    std::optional<Backlight> device;  // found by the probe, read once
    const auto backlight_offered = [&] {
      device = find_backlight();
      return device && logind_present();
    };
    const Route route = desktop::choose_route(desktop::NativeMark::service(kDisplay),
                                              {{Route::Backlight, backlight_offered}});
    if (route == Route::NotOffered) fail_not_offered(rules, "亮度调节");
    if (route == Route::Backlight) {
      return adjust_brightness(
          brightness, adjustment,
          [&] {
            return brightness_percent(static_cast<double>(device->brightness) /
                                      static_cast<double>(device->max_brightness));
          },
          [&](double fraction) { set_backlight(*device, fraction); });
    }
    const std::string primary = primary_screen();
    return adjust_brightness(
        brightness, adjustment, [&] { return current_brightness(primary); },
        [&](double fraction) {
          desktop_bus().send(kDisplay, "SetAndSaveBrightness", {primary, fraction});
        });
  });
}

}  // namespace qelo
