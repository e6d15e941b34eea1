#include "mcp/line_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/write_all.h"

namespace qelo::mcp {

void read_lines(int fd, size_t max_line_bytes, const std::function<void(std::string_view)>& on_line,
                const std::function<void(bool out_of_memory)>& on_oversized, int stop_fd) {
  std::string buffer;
  bool oversized = false;  // skipping the rest of a line that is too long
  char chunk[1 << 16];
  // Adds to the line being gathered; when memory runs out the line is
  // dropped and reported.
  auto gather = [&](const char* data, size_t size) {
    try {
      buffer.append(data, size);
      return true;
    } catch (const std::bad_alloc&) {
      buffer.clear();
      buffer.shrink_to_fit();
      on_oversized(true);
      return false;
    }
  };
  for (;;) {
    if (stop_fd >= 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) return;
    }
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (chunk[i] != '\n') continue;
      if (oversized) {
        oversized = false;
      } else if (gather(chunk + start, i - start)) {
        on_line(buffer);
      }
      buffer.clear();
      start = i + 1;
    }
    if (!oversized && !gather(chunk + start, static_cast<size_t>(n) - start)) oversized = true;
    if (!oversized && buffer.size() > max_line_bytes) {
      oversized = true;
      buffer.clear();
      buffer.shrink_to_fit();
      on_oversized(false);
    }
  }
  if (!oversized && !buffer.empty()) on_line(buffer);
}

void MessageWriter::send(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  send_unlocked(message);
}

void MessageWriter::send_unlocked(std::string_view message) {
  if (fd_ < 0 || closed_) return;
  // One write for message and line break where it is small, so a reader
  // never sees a message without its end in a separate piece.
  if (message.size() < (64u << 10)) {
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line += '\n';
    if (write_all(fd_, line)) return;
  } else {
    if (write_all(fd_, message) && write_all(fd_, "\n")) return;
  }
  if (errno == EPIPE) {
    closed_ = true;
    if (on_closed_) on_closed_();
  }
}

}  // namespace qelo::mcp
