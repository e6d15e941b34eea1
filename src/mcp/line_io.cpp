#include "mcp/line_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "core/write_all.h"

namespace qelo::mcp {

namespace {

/// A line buffer larger than this is given back once its line is handled,
/// so one large line does not keep its memory for the rest of the stream.
constexpr size_t kKeptLineBuffer = 1u << 20;

}  // namespace

void read_lines(int fd, size_t max_line_bytes, const std::function<void(std::string_view)>& on_line,
                const std::function<void(bool out_of_memory)>& on_oversized, int stop_fd) {
  std::string buffer;
  bool oversized = false;  // skipping the rest of a line that is too long
  char chunk[1 << 16];
  auto drop = [&] {
    buffer.clear();
    if (buffer.capacity() > kKeptLineBuffer) std::string().swap(buffer);
  };
  // Adds to the line being gathered. The buffer grows by doubling but
  // never past the bound (plus a chunk), so a line that passes it costs no
  // more than the bound. A line that passes it, or for which memory runs
  // out, is dropped and reported.
  auto gather = [&](const char* data, size_t size) {
    const size_t needed = buffer.size() + size;
    if (needed > max_line_bytes + sizeof chunk) {
      drop();
      on_oversized(false);
      return false;
    }
    try {
      if (needed > buffer.capacity()) {
        buffer.reserve(
            std::min(std::max(needed, 2 * buffer.capacity()), max_line_bytes + sizeof chunk));
      }
      buffer.append(data, size);
      return true;
    } catch (const std::bad_alloc&) {
      drop();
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
        if (buffer.size() > max_line_bytes) {
          on_oversized(false);
        } else {
          on_line(buffer);
        }
      }
      drop();
      start = i + 1;
    }
    if (!oversized && !gather(chunk + start, static_cast<size_t>(n) - start)) oversized = true;
    if (!oversized && buffer.size() > max_line_bytes) {
      oversized = true;
      drop();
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
