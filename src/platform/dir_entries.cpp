#include "platform/dir_entries.h"

#include <unistd.h>

namespace qelo {
namespace {

/// The entry's type with links followed: a S_IF* value, or 0 when the
/// entry cannot be looked up (dangling link, vanished, no permission).
mode_t followed_type(int dir_fd, const char* name, unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return S_IFIFO;  // a device, pipe or socket: neither of the two
  }
  struct stat st;
  if (::fstatat(dir_fd, name, &st, 0) != 0) return 0;
  return st.st_mode & S_IFMT;
}

}  // namespace

int open_folder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_folder_at(int dir_fd, const char* name) {
  return ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ssize_t read_entry_batch(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::getdents64(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool entry_is_folder(int dir_fd, const char* name, unsigned char d_type) {
  return followed_type(dir_fd, name, d_type) == S_IFDIR;
}

bool entry_is_regular(int dir_fd, const char* name, unsigned char d_type) {
  return followed_type(dir_fd, name, d_type) == S_IFREG;
}

}  // namespace qelo
