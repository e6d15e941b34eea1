#include "file_tools/readers/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_tools/readers/reader_error.h"
#include "platform/path_fence.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

/// Opens `path` for reading and checks that it is a regular file; returns
/// its size.
size_t open_regular(const std::string& path, const UniqueFd& fd) {
  if (fd.get() < 0) raise_errno(errno, path);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) raise_errno(errno, path);
  if (S_ISDIR(st.st_mode)) raise_errno(EISDIR, path);
  if (!S_ISREG(st.st_mode)) throw ReaderError("not a regular file: '" + shown_path(path) + "'");
  return static_cast<size_t>(st.st_size);
}

int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::string read_document_file(const std::string& path, size_t limit, std::string_view prefix) {
  UniqueFd fd(open_for_reading(path));
  size_t expected = std::min(open_regular(path, fd), limit);
  std::string data(prefix);
  data.resize(prefix.size() + expected + 1);
  size_t used = prefix.size();
  for (;;) {
    if (used == data.size()) {
      if (used - prefix.size() > limit) {
        throw ReaderError("the file grew beyond " + size_text(limit) + " while being read");
      }
      data.resize(prefix.size() + std::min((used - prefix.size()) * 2, limit + 1));
    }
    ssize_t got = ::read(fd.get(), data.data() + used, data.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      raise_errno(errno, path);
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  data.resize(used);
  return data;
}

}  // namespace qelo
