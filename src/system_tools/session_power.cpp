// no_disturb, performance_mode_switch, open_shutdown_front and
// desktop_organize: the notification, power and shutdown services over
// D-Bus, and the configuration store through `wex-dconfig`. Elsewhere:
// GNOME's, Xfce's or Plasma's do-not-disturb, power-profiles-daemon, and
// Plasma's Folder View for the organizer (counterparts/).
#include <algorithm>

#include "core/args.h"
#include "core/operation.h"
#include "core/pause.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/generation.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gnome_settings.h"
#include "system_tools/counterparts/kde_settings.h"
#include "system_tools/counterparts/kde_shell.h"
#include "system_tools/counterparts/power_profiles.h"
#include "system_tools/counterparts/ubuntu_extensions.h"
#include "system_tools/counterparts/xfce_session.h"
#include "system_tools/counterparts/xfce_settings.h"
#include "system_tools/dconfig.h"
#include "system_tools/operations.h"

namespace qelo {

using desktop::Route;

namespace {

/// The pause between the two writes of the organize-action pulse.
constexpr std::chrono::seconds kOrganizePulse{1};

/// Logs `log_text` at ERROR and raises OperationFailed `message`.
[[noreturn]] void fail(const std::string& log_text, const std::string& message) {
  fail_logged(ErrorKind::OperationFailed, message, log_text);
}

}  // namespace

std::string _set_do_not_disturb(const Json& state, CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{
      {ErrorKind::OperationFailed}, std::nullopt, {"设置勿扰模式时发生错误", "设置勿扰模式失败"}};
  return guarded(log, rules, [&] {
    log.info("尝试设置勿扰模式: " + value_text(state));
    const bool on = expect_bool(state, "state");
    const bool k31 = desktop::generation().is_k31;
    const Route route =
        desktop::choose_route(k31 ? desktop::NativeMark::service("NOTIFICATION")
                                  : desktop::NativeMark::program_on_path(kDconfigProgram),
                              {{Route::Gnome, gnome_offers_banners},
                               {Route::Xfce, xfce_offers_settings},
                               {Route::Kde, kde_offers_config}});
    if (route == Route::NotOffered) fail_not_offered(rules, "勿扰模式");
    if (route == Route::Gnome) return gnome_do_not_disturb(on);
    if (route == Route::Kde) return kde_do_not_disturb(on);
    if (route == Route::Xfce) return xfce_do_not_disturb(on);
    if (k31) {
      log.debug("使用K31系统设置方式");
      try {
        desktop::desktop_bus().send("NOTIFICATION", "SetSystemInfo", {0, on});
      } catch (const ToolError& e) {
        fail(std::string("K31系统设置勿扰模式时发生错误: ") + e.what(),
             std::string("设置勿扰模式失败: ") + e.what());
      }
    } else {
      log.debug("使用K34系统设置方式");
      DconfigResult run = run_dconfig(dnd_mode_args(on), context);
      if (run.exit_code != 0) fail("设置勿扰模式失败: " + run.err, "设置勿扰模式失败");
    }
    const std::string text = on ? "成功开启勿扰模式" : "成功关闭勿扰模式";
    log.info(text);
    return text;
  });
}

std::string _performance_mode_switch(const Json& mode, const Json& is_open, CallContext&) {
  const Logger& log = control_log();
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           std::nullopt,
                           {"切换性能模式时发生未知错误", "切换性能模式失败"}};
  return guarded(log, rules, [&] {
    const std::string wanted = value_text(mode);
    log.info("尝试切换性能模式: " + wanted + ", 开启: " + value_text(is_open));
    if (!mode.is_string() ||
        (wanted != "performance" && wanted != "balance" && wanted != "powersave")) {
      fail_logged(ErrorKind::InvalidArgument,
                  "无效的性能模式: " + wanted + "，必须为performance、balance或powersave",
                  "无效的性能模式: " + wanted);
    }
    const bool open = expect_bool(is_open, "is_open");
    std::optional<PowerProfilesService> daemon;  // found by the probe
    const auto daemon_offered = [&] {
      daemon = find_power_profiles();
      return daemon.has_value();
    };
    const Route route =
        desktop::choose_route(desktop::NativeMark::service("POWER", dbus::BusType::System),
                              {{Route::PowerProfiles, daemon_offered}});
    if (route == Route::NotOffered) fail_not_offered(rules, "性能模式切换");
    const bool standard = route == Route::PowerProfiles;
    const PowerProfilesState state =
        standard ? power_profiles_state(*daemon) : PowerProfilesState{};
    const std::string current = standard ? mode_of_profile(state.active)
                                         : value_text(desktop::desktop_bus().get_property(
                                               "POWER", "Mode", dbus::BusType::System));

    // A failed SetMode is logged and reported as "not set". The standard
    // daemon accepts a profile the machine lacks: that one is refused first.
    auto set_mode = [&](const std::string& name) {
      if (standard) {
        const std::string profile = profile_of_mode(name);
        const std::vector<std::string>& offered = state.profiles;
        if (std::find(offered.begin(), offered.end(), profile) == offered.end()) {
          fail_logged(ErrorKind::OperationFailed,
                      "切换到 " + name + " 模式失败: 本机不提供该性能模式");
        }
      }
      try {
        if (standard) {
          set_active_power_profile(*daemon, profile_of_mode(name));
        } else {
          desktop::desktop_bus().send("POWER", "SetMode", {name}, dbus::BusType::System);
        }
        return true;
      } catch (const ToolError& e) {
        log.error(std::string("设置性能模式时发生错误: ") + e.what());
        return false;
      }
    };

    std::string text;
    if (open && wanted == current) {
      text = "当前已经是 " + wanted + " 模式";
    } else if (open) {
      if (!set_mode(wanted))
        fail_logged(ErrorKind::OperationFailed, "切换到 " + wanted + " 模式失败");
      text = "成功切换到 " + wanted + " 模式";
    } else if (wanted != current) {
      text = "无法关闭，当前模式 " + current + " 与目标模式 " + wanted + " 不匹配";
      fail_logged(ErrorKind::InvalidArgument, text);
    } else if (wanted != "balance") {
      if (!set_mode("balance")) fail_logged(ErrorKind::OperationFailed, "切换到平衡模式失败");
      text = "已切换到平衡模式";
    } else {
      text = "平衡模式无法被关闭";
      log.warning(text);
      return text;
    }
    log.info(text);
    return text;
  });
}

std::string _open_shutdown_front(CallContext&) {
  const Logger& log = control_log();
  const FailureRules rules{{}, std::nullopt, {"打开关机界面时发生错误", "打开关机界面失败"}};
  return guarded(log, rules, [&] {
    log.info("尝试打开关机界面");
    // Xfce's logout dialog waits for the user; the end-session dialogs of
    // GNOME and Plasma act by themselves when their count-down ends (after
    // 60 s and 30 s), so they are no counterpart.
    const Route route = desktop::choose_route(desktop::NativeMark::service("SHUTDOWN"),
                                              {{Route::Xfce, xfce_offers_logout_dialog}});
    if (route == Route::NotOffered) fail_not_offered(rules, "关机界面");
    if (route == Route::Xfce) return xfce_show_logout_dialog();
    desktop::desktop_bus().send("SHUTDOWN", "Show");
    log.info("成功打开关机界面");
    return std::string("关机界面已打开");
  });
}

std::string _desktop_organize(const Json& state, CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{{ErrorKind::OperationFailed},
                           std::nullopt,
                           {"配置桌面整理时发生未知错误", "配置桌面整理失败"}};
  return guarded(log, rules, [&] {
    log.info("尝试设置桌面自动整理: " + value_text(state));
    const bool on = expect_bool(state, "state");
    const std::string failed = on ? "启用桌面整理失败: " : "禁用桌面整理失败: ";
    const Route route = desktop::choose_route(
        desktop::NativeMark::program_on_path(kDconfigProgram),
        {{Route::Gnome, ubuntu_offers_desktop_icons}, {Route::Kde, plasma_shell_present}});
    // Plasma's Folder View keeps its icons sorted by name, or lets them be
    // placed by hand; a shell without a Folder View desktop offers neither.
    if (route == Route::NotOffered ||
        (route == Route::Kde &&
         plasma_set_folder_sort(on ? kFolderViewSortByName : kFolderViewUnsorted) == 0)) {
      fail_not_offered(rules, "桌面自动整理", on ? "启用桌面整理失败" : "禁用桌面整理失败");
    }
    if (route == Route::Gnome) return ubuntu_keep_arranged(on);
    if (route == Route::Kde) {
      const std::string text = on ? "已启用桌面自动整理" : "已禁用桌面自动整理";
      log.info(text);
      return text;
    }
    DconfigResult run = run_dconfig(organizer_args(on), context, &log);
    if (run.exit_code != 0)
      fail(failed + run.err, failed + (run.err.empty() ? "未知错误" : run.err));

    if (on) {
      // An organize action of "0" is pulsed to 1 and back to 0, so the
      // organizer takes up the icons now; the pulse's outcome is ignored.
      DconfigResult query = run_dconfig(organize_action_query_args(), context, &log);
      std::string_view action = query.out;
      while (!action.empty() && action.front() == '"') action.remove_prefix(1);
      while (!action.empty() && action.back() == '"') action.remove_suffix(1);
      if (query.exit_code == 0 && action == "0") {
        run_dconfig(organize_action_set_args(true), context, &log);
        pause_for(kOrganizePulse, context);
        run_dconfig(organize_action_set_args(false), context, &log);
      }
    }
    const std::string text = on ? "已启用桌面自动整理" : "已禁用桌面自动整理";
    log.info(text);
    return text;
  });
}

}  // namespace qelo
