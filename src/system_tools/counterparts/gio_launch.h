// launch_app's counterpart on a standard desktop, where the K desktop's
// starter is absent: the application's desktop entry file is found in the
// application folders (those of get_installed_apps, then $XDG_DATA_HOME and
// $XDG_DATA_DIRS, where Flatpak and Snap export theirs) and started with
// `gio launch -- <file>`, or with `gtk-launch -- <id>` where gio is
// missing. A relative name is never looked for in the working folder.
#pragma once

#include <chrono>
#include <string>

#include "core/call_context.h"

namespace qelo {

/// How long the starter may take to hand the application over.
inline constexpr std::chrono::seconds kGioLaunchTimeLimit{10};

/// True on a named desktop ($XDG_CURRENT_DESKTOP) with gio or gtk-launch
/// on PATH.
bool gio_launch_present();

/// Starts `app_name` (a desktop file's name, with or without ".desktop",
/// or its full path): "成功启动应用 {app_name}". NotFound "应用程序未找到:
/// {app_name}" when no application folder holds the name, the full path is
/// no desktop file, or a relative name holds "/";
/// OperationFailed "启动应用程序失败: {e}" when the starter fails, {e}
/// naming the command and its exit status.
std::string launch_with_gio(const std::string& app_name, CallContext& context);

}  // namespace qelo
