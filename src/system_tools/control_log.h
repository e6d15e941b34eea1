// The log of the system-control operations and their way of failing with a
// fixed, logged message.
#pragma once

#include <string>

#include "core/log.h"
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

/// The tool's failure on a desktop that does not offer `what`: logs and
/// raises OperationFailed "{failure}: 当前桌面（{desktop}）不提供{what}".
[[noreturn]] void fail_not_offered(const std::string& failure, const std::string& what);

}  // namespace qelo
