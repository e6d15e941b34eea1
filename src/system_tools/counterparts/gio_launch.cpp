#include "system_tools/counterparts/gio_launch.h"

#include <optional>
#include <vector>

#include "desktop/desktop_route.h"
#include "platform/child_process.h"
#include "platform/fs.h"
#include "platform/program_path.h"
#include "system_tools/applications.h"
#include "system_tools/control_log.h"

namespace qelo {
namespace {

/// The desktop file of `app_name`, or nullopt: a full path to a desktop
/// file as it is, a bare name ("a" or "a.desktop") from the first
/// application folder that holds it. Never a file of the working folder (a
/// download or a web page may have written there): a relative name is
/// looked for only in the folders, and a folder that is no full path is
/// passed over. The file found therefore always begins with "/".
std::optional<std::string> desktop_file_of(const std::string& app_name) {
  if (app_name.starts_with('/')) {
    if (app_name.ends_with(kDesktopSuffix) && is_regular_file(app_name)) return app_name;
    return std::nullopt;
  }
  if (app_name.find('/') != std::string::npos) return std::nullopt;
  const std::string file =
      app_name.ends_with(kDesktopSuffix) ? app_name : app_name + std::string(kDesktopSuffix);
  for (const std::string& folder : application_folders(true)) {
    if (!folder.starts_with('/')) continue;
    const std::string candidate = folder + "/" + file;
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool gio_launch_present() {
  return !desktop::current_desktop().empty() &&
         (find_program("gio").has_value() || find_program("gtk-launch").has_value());
}

std::string launch_with_gio(const std::string& app_name, CallContext& context) {
  const Logger& log = control_log();
  const std::optional<std::string> file = desktop_file_of(app_name);
  if (!file) fail_logged(ErrorKind::NotFound, "应用程序未找到: " + app_name);
  std::vector<std::string> argv;
  // "--" ends the options of both (GLib's parser): gtk-launch then takes
  // the id whatever it begins with ("-x" of "/a/-x.desktop"). gio gets a
  // full path, never an operand that begins with "-" (before one, GLib
  // would leave the "--" in place for gio to read as the file).
  if (find_program("gio")) {
    argv = {"gio", "launch", "--", *file};
  } else {
    std::string id = file->substr(file->rfind('/') + 1);
    id.resize(id.size() - kDesktopSuffix.size());
    argv = {"gtk-launch", "--", id};
  }
  log.debug("启动应用: " + argv[0] + " " + argv.back());
  ChildResult run =
      run_child(argv, {.time_limit = kGioLaunchTimeLimit, .capture = false, .context = &context});
  if (run.timed_out || run.exit_code != 0) {
    fail_logged(ErrorKind::OperationFailed,
                "启动应用程序失败: " + command_failure(argv, run.exit_code, run.timed_out,
                                                       kGioLaunchTimeLimit.count()));
  }
  log.info("成功启动应用程序: " + app_name);
  return "成功启动应用 " + app_name;
}

}  // namespace qelo
