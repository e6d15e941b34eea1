// Line framing of the protocol stream: reading newline-delimited messages
// from a descriptor, and writing whole lines to one from several threads.
//
// LineReader hands each line to its caller without the line break (a
// trailing CR is the caller's to strip); a line longer than the bound is
// skipped to its end and reported once. MessageWriter serialises writers:
// each message goes out as one line, never interleaved with another.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qelo::mcp {

/// Reads `fd` until end of input, a read error, or `stop_fd` (when not -1)
/// becoming readable, which counts as the end of input. Calls `on_line` for each
/// complete line (and for a final line without a line break), and
/// `on_oversized` once for each line longer than `max_line_bytes`, or for
/// which memory ran out while gathering it (`out_of_memory`), whose text is
/// dropped.
void read_lines(int fd, size_t max_line_bytes, const std::function<void(std::string_view)>& on_line,
                const std::function<void(bool out_of_memory)>& on_oversized, int stop_fd = -1);

/// Writes messages as lines to one descriptor; safe from any thread.
class MessageWriter {
 public:
  /// `on_closed` runs once, on the first write that finds the reading end
  /// gone (EPIPE): the client went away.
  explicit MessageWriter(int fd, std::function<void()> on_closed = {})
      : fd_(fd), on_closed_(std::move(on_closed)) {}

  /// Writes `message` (one JSON text without line breaks) and a line
  /// break, as one unit. Write failures are not raised: EPIPE is reported
  /// through `on_closed`, other failures are ignored.
  void send(std::string_view message);

  /// Runs `body` while holding the writer, so that a check made in it and
  /// the write that follows happen with no other message in between.
  template <class Body>
  void locked(Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    body([this](std::string_view message) { send_unlocked(message); });
  }

 private:
  void send_unlocked(std::string_view message);

  int fd_;
  std::function<void()> on_closed_;
  bool closed_ = false;
  std::mutex mutex_;
};

}  // namespace qelo::mcp
