// The process-wide log.
//
// Lines read "2025-03-01 09:15:02,417 - component - LEVEL - message". Until
// setup_logging() runs, WARNING and above go bare (message only) to stderr
// and lower levels are dropped; afterwards INFO and above go, formatted, to
// stderr and to the log file. DEBUG is always below the threshold.
//
// Every entry stays one line of bounded size, whatever it embeds: control
// characters in a message are escaped ("\n", "\r", "\t", "\u001b"...) and a
// message longer than kMaxLoggedBytes is cut there with a marker that gives
// its full length. Lines are written whole under a lock, so threads may log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelo {

/// Longest message text written to the log; longer ones are cut.
constexpr size_t kMaxLoggedBytes = 64u << 10;

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

const char* level_name(LogLevel level);

/// A named source of log lines. Cheap to copy; all loggers share the sinks.
class Logger {
 public:
  explicit Logger(std::string component) : component_(std::move(component)) {}

  void debug(std::string_view message) const { log(LogLevel::Debug, message); }
  void info(std::string_view message) const { log(LogLevel::Info, message); }
  void warning(std::string_view message) const { log(LogLevel::Warning, message); }
  void error(std::string_view message) const { log(LogLevel::Error, message); }
  void log(LogLevel level, std::string_view message) const;
  /// An ERROR line followed by the lines of a failure's trace, written
  /// as they are (each escaped and cut like a message), with no prefix.
  void error_with_trace(std::string_view message, const std::vector<std::string>& trace) const;

  const std::string& component() const { return component_; }

 private:
  std::string component_;
};

/// Opens (appending) the log file at `file_path` and switches the log from
/// its bare start-up form to both sinks. Throws std::runtime_error with the
/// system's reason when the file cannot be opened, and when the path names
/// anything but a regular file (a FIFO, a socket, a device, a folder): the
/// open never waits.
void setup_log_sinks(const std::string& file_path);

/// Formats one log line without its line break; `epoch_ms` is the time in
/// milliseconds since the epoch, shown in local time.
std::string format_log_line(long long epoch_ms, std::string_view component, LogLevel level,
                            std::string_view message);

/// `message` as it goes into the log: control characters escaped, cut at
/// kMaxLoggedBytes (on a character boundary) with the marker
/// "...[共 N 字节]" when longer.
std::string loggable_text(std::string_view message);

/// Texts of values inside log lines.
inline const char* log_bool(bool value) { return value ? "True" : "False"; }

}  // namespace qelo
