// run_dconfig: one run of the desktop's configuration tool `wex-dconfig`,
// reported as an exit code and two texts instead of a failure.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/call_context.h"
#include "core/log.h"

namespace qelo {

/// The desktop's configuration tool, looked up on PATH.
inline constexpr const char* kDconfigProgram = "wex-dconfig";

/// How long one run may take before the tool is killed.
inline constexpr std::chrono::seconds kDconfigTimeLimit{5};

struct DconfigResult {
  int exit_code = 0;  ///< the tool's exit code; -1 when it timed out or could not run
  std::string out;    ///< standard output, trimmed of white space at both ends
  std::string err;    ///< standard error, trimmed; "命令超时" at a time-out, the
                      ///< start failure's message when the tool could not run
};

/// The argument lists of the configuration-tool uses (after "wex-dconfig").
std::vector<std::string> dnd_mode_args(bool on);
std::vector<std::string> organizer_args(bool on);
std::vector<std::string> organize_action_query_args();
std::vector<std::string> organize_action_set_args(bool on);

/// Runs "wex-dconfig" with `args` (no shell) for at most kDconfigTimeLimit;
/// at the limit the tool's process group is killed. Never fails: a time-out
/// gives (-1, "", "命令超时"), a tool that cannot run (-1, "", its errno
/// message). Output that is not UTF-8 is decoded with U+FFFD. Raises
/// CallCancelled only, when the call is cancelled (the tool killed first).
/// With `log`, writes DEBUG "执行wex-dconfig命令: ..." before the run, ERROR
/// "wex-dconfig命令超时" at a time-out and ERROR "执行wex-dconfig命令失败: {e}"
/// when the tool cannot run; without, no line.
DconfigResult run_dconfig(const std::vector<std::string>& args, CallContext& context,
                          const Logger* log = nullptr);

}  // namespace qelo
