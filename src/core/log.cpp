#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/utf8.h"
#include "core/write_all.h"

namespace qelo {
namespace {

int g_file_fd = -1;
bool g_set_up = false;
std::mutex g_write_lock;  // one entry (with its trace) written at a time

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

std::string format_log_line(long long epoch_ms, std::string_view component, LogLevel level,
                            std::string_view message) {
  time_t secs = static_cast<time_t>(epoch_ms / 1000);
  int millis = static_cast<int>(epoch_ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  tm local{};
  localtime_r(&secs, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  std::string line;
  line.reserve(64 + component.size() + message.size());
  line += stamp;
  line += " - ";
  line += component;
  line += " - ";
  line += level_name(level);
  line += " - ";
  line += message;
  return line;
}

std::string loggable_text(std::string_view message) {
  std::string out;
  size_t end = message.size();
  if (end > kMaxLoggedBytes) {
    end = utf8_char_start(message, kMaxLoggedBytes);
  }
  out.reserve(end + 32);
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(message[i]);
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    }
  }
  if (end < message.size()) {
    out += "...[共 " + std::to_string(message.size()) + " 字节]";
  }
  return out;
}

void Logger::log(LogLevel level, std::string_view message) const {
  if (!g_set_up) {
    if (level < LogLevel::Warning) return;
    std::string bare = loggable_text(message);
    bare += '\n';
    std::lock_guard<std::mutex> hold(g_write_lock);
    write_all(STDERR_FILENO, bare);
    return;
  }
  if (level < LogLevel::Info) return;
  std::string line = format_log_line(now_ms(), component_, level, loggable_text(message));
  line += '\n';
  std::lock_guard<std::mutex> hold(g_write_lock);
  write_all(STDERR_FILENO, line);
  write_all(g_file_fd, line);
}

void Logger::error_with_trace(std::string_view message,
                              const std::vector<std::string>& trace) const {
  std::string text;
  if (g_set_up) {
    text = format_log_line(now_ms(), component_, LogLevel::Error, loggable_text(message));
  } else {
    text = loggable_text(message);
  }
  text += '\n';
  for (const std::string& frame : trace) {
    text += loggable_text(frame);
    text += '\n';
  }
  std::lock_guard<std::mutex> hold(g_write_lock);
  write_all(STDERR_FILENO, text);
  if (g_set_up) write_all(g_file_fd, text);
}

namespace {

/// What kind of entry `mode` describes, for a log path that is no file.
const char* entry_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

}  // namespace

void setup_log_sinks(const std::string& file_path) {
  auto refuse = [&](const std::string& why) {
    throw std::runtime_error("cannot open log file '" + file_path + "': " + why);
  };
  // O_NONBLOCK: opening a FIFO without a reader would otherwise wait for
  // ever (and a device may block too); the descriptor is checked at once.
  int fd = ::open(file_path.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    if (::stat(file_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      refuse(std::string("not a regular file but ") + entry_kind(st.st_mode));
    }
    refuse(std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse(std::string("not a regular file but ") + entry_kind(st.st_mode));
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);  // writes wait as usual again
  if (g_file_fd >= 0) ::close(g_file_fd);
  g_file_fd = fd;
  g_set_up = true;
}

}  // namespace qelo
