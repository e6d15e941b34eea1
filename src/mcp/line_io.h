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

/// Reads `fd` until end of input or a read error. Calls `on_line` for each
/// complete line (and for a final line without a line break), and
/// `on_oversized` once for each line longer than `max_line_bytes`, or for
/// which memory ran out while gathering it (`out_of_memory`), whose text is
/// dropped.
void read_lines(int fd, size_t max_line_bytes, const std::function<void(std::string_view)>& on_line,
                const std::function<void(bool out_of_memory)>& on_oversized);

/// Writes messages as lines to one descriptor; safe from any thread.
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}

  /// Writes `message` (one JSON text without line breaks) and a line
  /// break, as one unit. Write failures are ignored: the client went away,
  /// and the server keeps reading until input ends.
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
  std::mutex mutex_;
};

}  // namespace qelo::mcp
