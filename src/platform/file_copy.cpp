#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/tool_error.h"
#include "core/write_all.h"
#include "platform/path_fence.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"

namespace qelo {
namespace {

/// errnos of extended-attribute calls that mean "not supported here" and
/// are skipped, so a copy to a file system without them still succeeds.
bool xattr_unsupported(int err) {
  return err == ENOTSUP || err == ENODATA || err == EINVAL || err == EPERM || err == EACCES;
}

/// The extended attributes of a file, read through `list` and `get`, set
/// through `set`. Each is a callable over (name, buffer, size).
template <class List, class Get, class Set>
void copy_xattrs(List list, Get get, Set set, const std::string& from, const std::string& to) {
  std::vector<char> names;
  for (;;) {
    ssize_t size = list(nullptr, 0);
    if (size < 0) {
      if (xattr_unsupported(errno)) return;
      raise_errno(errno, from);
    }
    if (size == 0) return;
    names.resize(static_cast<size_t>(size));
    size = list(names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) raise_errno(errno, from);  // ERANGE: grew meanwhile
  }
  std::vector<char> value;
  for (size_t pos = 0; pos < names.size();) {
    const char* name = names.data() + pos;
    pos += std::char_traits<char>::length(name) + 1;
    ssize_t size;
    for (;;) {
      size = get(name, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      size = get(name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (xattr_unsupported(errno)) continue;
      raise_errno(errno, from);
    }
    if (set(name, value.data(), static_cast<size_t>(size)) != 0) {
      if (xattr_unsupported(errno)) continue;
      raise_errno(errno, to);
    }
  }
}

/// Writes all of `data` to `fd`; the errno form naming `path` on failure.
void write_or_raise(int fd, std::string_view data, const std::string& path) {
  if (!write_all(fd, data)) raise_errno(errno, path);
}

/// Bytes one kernel copy moves at most, so that a cancelled call stops
/// within one such piece.
constexpr off_t kCopyPiece = off_t{8} << 20;

/// Copies `length` bytes at `offset` of `src` to the same place in `dst`:
/// in the kernel where it can, else by reading and writing. Stops with
/// CallCancelled between pieces once `context` is cancelled.
void copy_range(int src, int dst, off_t offset, off_t length, const std::string& from,
                const std::string& to, const CallContext& context) {
  off_t in = offset, out = offset;
  off_t end = offset + length;
  while (in < end) {
    context.throw_if_cancelled();
    size_t want = static_cast<size_t>(std::min(end - in, kCopyPiece));
    ssize_t n = ::copy_file_range(src, &in, dst, &out, want, 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;  // the end, or no kernel copy here
  }
  std::vector<char> buf(size_t{1} << 17);
  while (in < end) {
    context.throw_if_cancelled();
    size_t want = static_cast<size_t>(std::min<off_t>(end - in, static_cast<off_t>(buf.size())));
    ssize_t n = ::pread(src, buf.data(), want, in);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_errno(errno, from);
    }
    if (n == 0) return;  // the file shrank meanwhile
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::pwrite(dst, buf.data() + done, static_cast<size_t>(n - done), out);
      if (w < 0) {
        if (errno == EINTR) continue;
        raise_errno(errno, to);
      }
      done += w;
      out += w;
    }
    in += n;
  }
}

/// Copies the content of `src` (of `size` bytes by its status) to the empty
/// `dst`. Only the data regions are copied, so holes stay holes and a
/// sparse file stays sparse; files whose reported size is 0 (such as those
/// of /proc) are read to their end.
void copy_content(int src, int dst, off_t size, const std::string& from, const std::string& to,
                  const CallContext& context) {
  if (size > 0) {
    off_t pos = 0;
    bool mapped = true;
    while (pos < size) {
      off_t data = ::lseek(src, pos, SEEK_DATA);
      if (data < 0) {
        if (errno == ENXIO) break;  // only a hole up to the end
        mapped = false;             // no hole map here: copy it all
        break;
      }
      off_t hole = ::lseek(src, data, SEEK_HOLE);
      if (hole < 0 || hole > size) hole = size;
      if (data >= size) break;
      copy_range(src, dst, data, hole - data, from, to, context);
      pos = hole;
    }
    if (!mapped) copy_range(src, dst, pos, size - pos, from, to, context);
    if (::ftruncate(dst, size) != 0) raise_errno(errno, to);
    // What a file that grew meanwhile has beyond its size follows below.
    if (::lseek(src, size, SEEK_SET) < 0 || ::lseek(dst, size, SEEK_SET) < 0) return;
  }
  std::vector<char> buf(size_t{1} << 17);
  for (;;) {
    context.throw_if_cancelled();
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_errno(errno, from);
    }
    if (n == 0) return;
    write_or_raise(dst, std::string_view(buf.data(), static_cast<size_t>(n)), to);
  }
}

/// The target of the link `path`, however long.
std::string read_link(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) raise_errno(errno, path);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

void copy_xattrs_of_entry(const std::string& from, const std::string& to) {
  copy_xattrs([&](char* buf, size_t n) { return ::llistxattr(from.c_str(), buf, n); },
              [&](const char* name, void* buf, size_t n) {
                return ::lgetxattr(from.c_str(), name, buf, n);
              },
              [&](const char* name, const void* buf, size_t n) {
                return ::lsetxattr(to.c_str(), name, buf, n, 0);
              },
              from, to);
}

void copy_times(const struct stat& st, const std::string& to, bool follow) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    raise_errno(errno, to);
  }
}

UniqueFd open_copy_source(const std::string& from, struct stat& st) {
  // O_NONBLOCK: opening a pipe must not wait for a writer before the type
  // check below refuses it.
  UniqueFd src(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!src.valid()) raise_errno(errno, from);
  if (::fstat(src.get(), &st) != 0) raise_errno(errno, from);
  if (S_ISDIR(st.st_mode)) raise_errno(EISDIR, from);
  if (!S_ISREG(st.st_mode)) throw OperationFailed("Not a regular file: '" + shown_path(from) + "'");
  ::fcntl(src.get(), F_SETFL, 0);
  return src;
}

void copy_open_file(int src, const struct stat& st, int dst, const std::string& from,
                    const std::string& to, const CallContext& context) {
  copy_content(src, dst, st.st_size, from, to, context);
  copy_xattrs([&](char* buf, size_t n) { return ::flistxattr(src, buf, n); },
              [&](const char* name, void* buf, size_t n) { return ::fgetxattr(src, name, buf, n); },
              [&](const char* name, const void* buf, size_t n) {
                return ::fsetxattr(dst, name, buf, n, 0);
              },
              from, to);
  if (::fchmod(dst, st.st_mode & 07777) != 0) raise_errno(errno, to);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst, times) != 0) raise_errno(errno, to);
}

void copy_link(const std::string& from, const std::string& to, const struct stat& st) {
  std::string target = read_link(from);
  if (::symlink(target.c_str(), to.c_str()) != 0) raise_errno(errno, to);
  copy_times(st, to, false);
}

void copy_special(const std::string& from, const std::string& to, const struct stat& st) {
  if (::mknod(to.c_str(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) raise_errno(errno, to);
  copy_xattrs_of_entry(from, to);
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) raise_errno(errno, to);
  copy_times(st, to, true);
}

void copy_file_with_metadata(const std::string& from, const std::string& to,
                             const CallContext& context) {
  // A name that is taken (a dangling link too) fails before any copying;
  // commit() below still refuses one that appears meanwhile.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) raise_errno(EEXIST, to);
  UniqueFd src = open_copy_source(from, st);
  // Private until the copy is complete; the source's mode is set last.
  StagedFile staged(to, 0600);
  copy_open_file(src.get(), st, staged.fd(), from, to, context);
  if (int err = staged.commit(to)) raise_errno(err, to);
}

}  // namespace qelo
