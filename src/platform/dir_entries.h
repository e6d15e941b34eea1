// Reading a folder's entries in the order the file system returns them.
//
// A thin loop over getdents64: no allocation per entry, the entry type
// (d_type) handed out as the file system gives it, so callers stat only
// where the type is unknown or a link must be followed.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

/// Opens `path` (links followed) for reading its entries; -1 with errno set
/// on failure. The descriptor is close-on-exec.
int open_folder(const std::string& path);

/// Opens the folder `name` inside the open folder `dir_fd` (links
/// followed); -1 with errno set on failure.
int open_folder_at(int dir_fd, const char* name);

/// Reads the next raw batch of entries of `fd` into `buf`; returns the
/// number of bytes, 0 at the end, -1 with errno set on failure.
ssize_t read_entry_batch(int fd, char* buf, size_t size);

/// Calls `fn(std::string_view name, unsigned char d_type)` for every entry
/// of the open folder `fd` except "." and "..", in the order the file
/// system returns them. Returns 0, or the errno of a failed read (entries
/// before it have been handed out). `name.data()` is NUL-terminated and
/// valid only during the call.
template <class Fn>
int for_each_entry(int fd, Fn&& fn) {
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t n = read_entry_batch(fd, buf, sizeof buf);
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t pos = 0; pos < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      fn(std::string_view(name), static_cast<unsigned char>(d->d_type));
    }
  }
}

/// True when the entry `name` of the open folder `dir_fd`, whose listed
/// type is `d_type`, is a folder or a link to one. Stats only for links and
/// unknown types; a dangling or unreadable link is no folder.
bool entry_is_folder(int dir_fd, const char* name, unsigned char d_type);

/// True when the entry is a regular file or a link to one (same rules).
bool entry_is_regular(int dir_fd, const char* name, unsigned char d_type);

}  // namespace qelo
