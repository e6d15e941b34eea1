// get_installed_apps and launch_app: the applications the desktop shows,
// read from desktop entry files, and starting one of them (K31 through the
// D-Bus launcher chain, the other generations through `wex-am`).
#include "system_tools/applications.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/args.h"
#include "core/json_text.h"
#include "core/message_limit.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "desktop/generation.h"
#include "platform/child_process.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/path_fence.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"
#include "platform/xdg_dirs.h"
#include "system_tools/app_entry.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/gio_launch.h"
#include "system_tools/operations.h"

namespace qelo {

using desktop::Route;

namespace {

/// Bytes read of each desktop entry file: the keys the listing needs sit in
/// its first group, near the start; the rest of a bigger file is not read
/// (its last, partial line dropped).
constexpr size_t kDesktopFilePrefixBytes = 64u << 10;

/// What marks the K desktop's application starter: K31's start manager,
/// the other generations' `wex-am`.
desktop::NativeMark k_starter() {
  return desktop::generation().is_k31 ? desktop::NativeMark::service("START_MANAGER")
                                      : desktop::NativeMark::program_on_path("wex-am");
}

std::vector<std::string>& test_paths() {
  static std::vector<std::string> paths;
  return paths;
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

/// The desktop file names of `folder` in the order the file system lists
/// them. A folder that cannot be read raises its errno form.
std::vector<std::string> desktop_file_names(const std::string& folder) {
  UniqueFd fd(open_folder(folder));
  if (!fd.valid()) raise_errno(errno, folder);
  std::vector<std::string> names;
  int err = for_each_entry(fd.get(), [&](std::string_view name, unsigned char) {
    if (name.ends_with(kDesktopSuffix)) names.emplace_back(name);
  });
  fd.reset();
  if (err) raise_errno(err, folder);
  return names;
}

/// The entry of one file, or nothing (after its WARNING line) when the file
/// cannot be read or is not UTF-8.
std::optional<AppEntry> read_entry(const std::string& path) {
  const Logger& log = control_log();
  std::string bytes;
  bool more = false;
  if (int err = read_file_prefix(path, bytes, kDesktopFilePrefixBytes, more)) {
    log.warning("解析desktop文件失败: " + path + ": " + errno_message(err, path));
    return std::nullopt;
  }
  if (more) {
    size_t end = bytes.find_last_of("\r\n");
    bytes.resize(end == std::string::npos ? 0 : end);
  }
  try {
    return parse_app_entry(bytes);
  } catch (const std::exception& e) {
    log.warning("解析desktop文件失败: " + path + ": " + e.what());
    return std::nullopt;
  }
}

}  // namespace

const std::vector<std::string>& desktop_paths() {
  if (!test_paths().empty()) return test_paths();
  static const std::vector<std::string> paths{
      home_folder() + "/.local/share/applications", "/usr/share/applications",
      "/usr/local/share/applications", "/var/lib/pelorin/entries/share/applications"};
  return paths;
}

void set_desktop_paths_for_test(std::vector<std::string> paths) { test_paths() = std::move(paths); }

std::vector<std::string> application_folders(bool with_xdg) {
  std::vector<std::string> folders = desktop_paths();
  if (!with_xdg) return folders;
  for (const std::string& data : xdg_data_folders()) {
    std::string folder = data + "/applications";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

std::string command_failure(const std::vector<std::string>& argv, int exit_code, bool timed_out,
                            long long limit_seconds) {
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  if (timed_out) {
    return "Command '" + command + "' timed out after " + std::to_string(limit_seconds) +
           " seconds";
  }
  if (exit_code < 0) {
    return "Command '" + command + "' died with signal " + std::to_string(-exit_code);
  }
  return "Command '" + command + "' returned non-zero exit status " + std::to_string(exit_code);
}

ToolText _get_installed_apps(CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{
      {}, std::nullopt, {"获取已安装应用程序列表时发生错误", "获取已安装应用程序列表失败"}};
  return guarded(log, rules, [&] {
    log.info("开始获取已安装应用程序列表");
    // On another desktop the listing is that desktop's: its XDG folders
    // too (Flatpak and Snap export there), each file name once, and the
    // entries it shows (OnlyShowIn/NotShowIn).
    const std::string other_desktop = desktop::current_desktop();
    const auto desktop_named = [&] { return !other_desktop.empty(); };
    const Route route =
        desktop::choose_route(k_starter(), {{Route::XdgApplications, desktop_named}});
    const bool standard = route == Route::XdgApplications;
    const std::vector<std::string> folders = application_folders(standard);
    std::set<std::string> seen_names;
    Json apps = Json::array();
    // The answer's size so far, as the protocol will write it (the text as
    // a JSON string, and the same JSON again as structured content): stop
    // as soon as it cannot fit rather than after every file was read.
    size_t answer_bytes = 2 + 2;
    for (const std::string& folder : folders) {
      if (!path_exists(folder)) {
        log.debug("目录不存在: " + folder);
        continue;
      }
      log.debug("扫描目录: " + folder);
      for (const std::string& name : desktop_file_names(folder)) {
        context.throw_if_cancelled();
        if (standard && !seen_names.insert(name).second) continue;
        std::optional<AppEntry> entry = read_entry(join_path(folder, name));
        if (!entry || !(standard ? entry->shown_on(other_desktop) : entry->listed())) continue;
        Json app{{"name", entry->display_name()}, {"app", name}};
        const std::string app_text = to_json_text(app, JsonLayout::Compact, JsonChars::AsIs);
        answer_bytes += json_string_size(app_text) + 2 + app_text.size() + 2;
        if (answer_bytes > max_tool_text_bytes()) {
          throw OperationFailed(too_large_text("应用程序列表", max_tool_text_bytes(),
                                               max_message_bytes(), SizeIs::AtLeast));
        }
        apps.push_back(std::move(app));
      }
    }
    log.info("成功获取到 " + std::to_string(apps.size()) + " 个应用程序");
    // The text is the compact form already: the structured content is the
    // same text.
    std::string text = to_json_text(apps, JsonLayout::Compact, JsonChars::AsIs);
    std::string structured = text;
    return ToolText(std::move(text), std::move(structured));
  });
}

namespace {

/// True when no fence is set (platform/path_fence.h) or the path `name`
/// lies beneath it.
bool within_fence(const std::string& name) {
  try {
    fence_object(name);
    return true;
  } catch (const ToolError&) {
    return false;
  }
}

/// K31: the desktop file of `app_name` (an existing file of that name, else
/// the first folder that holds it); NotFound when there is none.
std::string find_desktop_file(const std::string& app_name) {
  const Logger& log = control_log();
  if (app_name.ends_with(kDesktopSuffix) && within_fence(app_name) && is_regular_file(app_name)) {
    return app_name;
  }
  for (const std::string& folder : desktop_paths()) {
    std::string candidate = join_path(folder, app_name);
    if (is_regular_file(candidate)) {
      log.debug("找到desktop文件: " + candidate);
      return candidate;
    }
  }
  fail_logged(ErrorKind::NotFound, "应用程序未找到: " + app_name);
}

std::string launch_k31(const std::string& app_name) {
  const Logger& log = control_log();
  log.debug("使用K31系统启动方式");
  const std::string desktop_file = find_desktop_file(app_name);
  if (!desktop::desktop_bus().launch_app(desktop_file)) {
    fail_logged(ErrorKind::OperationFailed, "启动应用程序失败: D-Bus服务不可用",
                "启动应用程序失败: " + desktop_file);
  }
  log.info("成功启动应用程序: " + desktop_file);
  return "成功启动应用 " + desktop_file;
}

/// Under a fence, a name holding "/" is a path that must lie beneath it:
/// fails with OperationFailed "启动应用程序失败: {refusal}" before anything is
/// started. A bare name is looked up in the application folders.
void refuse_outside_fence(const std::string& app_name) {
  if (app_name.find('/') == std::string::npos) return;
  try {
    fence_object(app_name);
  } catch (const ToolError& e) {
    fail_logged(ErrorKind::OperationFailed, "启动应用程序失败: " + e.message());
  }
}

/// Refuses a name that a program could read as an option ("--help",
/// "-x.desktop"), and, where it goes to `wex-am` as an argument
/// (`as_argument`), a relative name holding "/" ("../bin/x"); a full path
/// stays a desktop file's path, as does any path on K31. A full path whose
/// later components begin with "-" ("/a/-x.desktop") passes: it begins
/// with "/", and the standard starters take it, or the id made of it
/// ("-x"), after "--" (counterparts/gio_launch.h). Fails with
/// OperationFailed "启动应用程序失败: {why}" before anything is started.
void refuse_option_like(const std::string& app_name, bool as_argument) {
  std::string why;
  if (!app_name.empty() && app_name.front() == '-') {
    why = "invalid app name '" + app_name + "': it must not begin with '-'";
  } else if (as_argument && !app_name.starts_with('/') && app_name.find('/') != std::string::npos) {
    why = "invalid app name '" + app_name + "': a relative name must not hold '/'";
  }
  if (!why.empty()) fail_logged(ErrorKind::OperationFailed, "启动应用程序失败: " + why);
}

std::string launch_with_wex_am(std::string app_name, CallContext& context) {
  const Logger& log = control_log();
  log.debug("使用K34系统启动方式");
  if (app_name.ends_with(kDesktopSuffix)) app_name.resize(app_name.size() - kDesktopSuffix.size());
  log.debug("wex-am启动应用: " + app_name);
  const std::vector<std::string> argv{"wex-am", app_name};
  // No time limit: the starter decides how long a start takes. Its output
  // goes to our standard error, never to the protocol stream.
  ChildResult run = run_child(argv, {.time_limit = {}, .capture = false, .context = &context});
  if (run.exit_code != 0) {
    const std::string e = command_failure(argv, run.exit_code);
    fail_logged(ErrorKind::OperationFailed, "启动应用程序失败: " + e, "wex-am启动应用失败: " + e);
  }
  log.info("成功启动应用程序: " + app_name);
  return "成功启动应用 " + app_name;
}

}  // namespace

std::string _launch_app(const Json& app_name, CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{{ErrorKind::OperationFailed},
                           std::nullopt,
                           {"启动应用程序时发生未知错误", "启动应用程序失败"}};
  return guarded(log, rules, [&] {
    log.info("尝试启动应用程序: " + value_text(app_name));
    const std::string& name = expect_path(app_name, "app_name");
    refuse_option_like(name, !desktop::generation().is_k31);
    refuse_outside_fence(name);
    const Route route =
        desktop::choose_route(k_starter(), {{Route::GioLaunch, gio_launch_present}});
    if (route == Route::NotOffered) fail_not_offered(rules, "应用启动器");
    if (route == Route::GioLaunch) return launch_with_gio(name, context);
    if (desktop::generation().is_k31) return launch_k31(name);
    return launch_with_wex_am(name, context);
  });
}

}  // namespace qelo
