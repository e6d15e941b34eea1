/*
 * Provides two named loggers, each built once on first use, and failure helpers that log on the
 * control log before raising a tool error.
 */
#include "system_tools/control_log.h"

#include "desktop/desktop_route.h"

namespace qelo {

const Logger& control_log() {
  static const Logger log("system_tools.system_control");
  return log;
}

const Logger& multimedia_control_log() {
  static const Logger log("system_tools.multimedia_control");
  return log;
}

// When no separate log text is given, the raised message itself is logged.
void fail_logged(ErrorKind kind, const std::string& message, const std::string& log_text) {
  control_log().error(log_text.empty() ? message : log_text);
  raise_tool_error(kind, message);
}

// If any kind in rules.pass admits OperationFailed, fail_logged raises the prefixed text and never
// returns. Otherwise a plain OperationFailed with the unprefixed text is thrown and left for the
// caller's wrapper.
void fail_not_offered(const FailureRules& rules, const std::string& what,
                      const std::string& failure) {
  const std::string text = desktop::not_offered_text(what);
  for (ErrorKind pass : rules.pass) {
    if (kind_within(ErrorKind::OperationFailed, pass)) {
      fail_logged(ErrorKind::OperationFailed,
                  (failure.empty() ? rules.on_other.message : failure) + ": " + text);
    }
  }
  throw OperationFailed(text);
}

}  // namespace qelo
