/*
 * Loops write() over the rest of the text, dropping each written prefix, so retries after short
 * writes or EINTR resume where they stopped.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace qelo {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace qelo
