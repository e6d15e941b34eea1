// The log of the system-control operations and their ways of failing with
// a fixed, logged message: fail_logged() for a failure of the operation's
// own, fail_not_offered() where the desktop offers neither the K way nor a
// counterpart.
#pragma once

#include <string>

#include "core/log.h"
#include "core/operation.h"
#include "core/tool_error.h"

namespace qelo {

/// The log shared by the system-control operations
/// ("system_tools.system_control").
const Logger& control_log();

/// The log of the music player operation ("system_tools.multimedia_control").
const Logger& multimedia_control_log();

/// Logs `log_text` (or `message` when `log_text` is empty) at ERROR on the
/// control log, then raises `message` with the class of `kind`.
[[noreturn]] void fail_logged(ErrorKind kind, const std::string& message,
                              const std::string& log_text = {});

/// The operation's failure on a desktop that offers neither its K way nor a
/// counterpart (desktop_route.h: Route::NotOffered), or not the part of it
/// asked for: OperationFailed "{failure}: 当前桌面（{desktop}）不提供{what}",
/// logged once at ERROR, whatever kinds `rules` pass. {failure} is the
/// rules' on_other message unless `failure` names the operation's own
/// (desktop_organize says 启用/禁用桌面整理失败); such an operation words its
/// own refusals and so passes OperationFailed. Call it inside guarded()
/// with the rules the operation gave guarded(): where they do not pass
/// OperationFailed, guarded() adds the prefix and logs.
[[noreturn]] void fail_not_offered(const FailureRules& rules, const std::string& what,
                                   const std::string& failure = {});

}  // namespace qelo
