#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/tool_error.h"
#include "core/write_all.h"
#include "platform/dir_entries.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

std::string child_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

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

/// Extended attributes of the entry `from` itself (not followed) onto `to`.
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

/// Sets `to`'s access and modification times to those of `st`.
void copy_times(const struct stat& st, const std::string& to, bool follow) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    raise_errno(errno, to);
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

/// Opens the regular file `from` (links followed) for copying and reads its
/// status into `st`. A folder fails with EISDIR, any other kind of entry
/// as no regular file.
UniqueFd open_copy_source(const std::string& from, struct stat& st) {
  // O_NONBLOCK: opening a pipe must not wait for a writer before the type
  // check below refuses it.
  UniqueFd src(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!src.valid()) raise_errno(errno, from);
  if (::fstat(src.get(), &st) != 0) raise_errno(errno, from);
  if (S_ISDIR(st.st_mode)) raise_errno(EISDIR, from);
  if (!S_ISREG(st.st_mode)) throw OperationFailed("Not a regular file: '" + from + "'");
  ::fcntl(src.get(), F_SETFL, 0);
  return src;
}

/// Copies the open source `src` (status `st`) into the new, empty `dst`:
/// content, extended attributes, permission bits, then the times.
void copy_into(int src, const struct stat& st, int dst, const std::string& from,
               const std::string& to, const CallContext& context) {
  copy_content(src, dst, st.st_size, from, to, context);
  copy_xattrs([&](char* buf, size_t n) { return ::flistxattr(src, buf, n); },
              [&](const char* name, void* buf, size_t n) {
                return ::fgetxattr(src, name, buf, n);
              },
              [&](const char* name, const void* buf, size_t n) {
                return ::fsetxattr(dst, name, buf, n, 0);
              },
              from, to);
  if (::fchmod(dst, st.st_mode & 07777) != 0) raise_errno(errno, to);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(dst, times) != 0) raise_errno(errno, to);
}

/// Flushes the folder `path` (its entries) to the disk; 0 or the errno.
int sync_folder(const std::string& path) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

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

/// Recreates the link `from` at `to` with the same target and times.
void copy_link(const std::string& from, const std::string& to, const struct stat& st) {
  std::string target = read_link(from);
  if (::symlink(target.c_str(), to.c_str()) != 0) raise_errno(errno, to);
  copy_times(st, to, false);
}

/// Recreates a pipe, socket or device node `from` at `to` with its metadata.
void copy_special(const std::string& from, const std::string& to, const struct stat& st) {
  if (::mknod(to.c_str(), st.st_mode & (S_IFMT | 07777), st.st_rdev) != 0) raise_errno(errno, to);
  copy_xattrs_of_entry(from, to);
  if (::chmod(to.c_str(), st.st_mode & 07777) != 0) raise_errno(errno, to);
  copy_times(st, to, true);
}

/// Removes `path` when it still is the entry `made` (not one put there
/// since). Errors are ignored: this only tidies up after a failure.
void remove_if_same(const std::string& path, const struct stat& made) {
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino) {
    ::unlink(path.c_str());
  }
}

/// One entry a tree copy took, with the status it had when it was copied.
struct CopiedEntry {
  std::string path;
  struct stat st;
};

/// Descriptors a tree copy holds open at most while it waits to flush them.
constexpr size_t kFlushBatch = 256;

/// Flushes (fsync) copied files and folders in batches: each is kept open
/// until kFlushBatch of them wait, then all are flushed in order. On a
/// journaling file system the first fsync of a batch commits the changes of
/// the whole batch, so the others find little left to do, where one fsync
/// right after each copy would wait for a journal commit per entry.
class FlushBatch {
 public:
  /// Adds the open `fd` of `path`; flushes the batch when it is full.
  void add(UniqueFd fd, const std::string& path) {
    waiting_.push_back({std::move(fd), path});
    if (waiting_.size() >= kFlushBatch) flush();
  }
  /// Flushes and closes all that wait; raises the errno form of the first
  /// failure (the others are then closed unflushed).
  void flush() {
    std::vector<Waiting> batch;
    batch.swap(waiting_);
    for (Waiting& entry : batch) {
      if (::fsync(entry.fd.get()) != 0) raise_errno(errno, entry.path);
      if (int err = entry.fd.close()) raise_errno(err, entry.path);
    }
  }

 private:
  struct Waiting {
    UniqueFd fd;
    std::string path;
  };
  std::vector<Waiting> waiting_;
};

/// Copies the folder `from` with its whole tree to the new folder `to`.
/// Folders are made private first and get their own mode and times last,
/// deepest first, so that filling them neither fails on a read-only mode
/// nor changes their copied times. No recursion: trees of any depth.
/// Every source entry copied is appended to `copied` (folders before their
/// entries). Every file and folder of the copy is flushed to the disk
/// before the call returns. On failure (CallCancelled included, checked
/// between entries and within large files) the new tree is removed again
/// and the failure passed on.
void copy_tree(const std::string& from, const std::string& to, const struct stat& root,
               std::vector<CopiedEntry>& copied, const CallContext& context);

/// Removes the folder `path` with its whole tree, links not followed. With
/// `open_up`, each folder is first given mode 0700 (for a tree of our own
/// whose folders may already have read-only modes).
void remove_tree(const std::string& path, bool open_up = false);

/// remove_tree() of a tree of our own after a failure, errors ignored.
void remove_tree_quietly(const std::string& path) {
  try {
    remove_tree(path, true);
  } catch (...) {
  }
}

void copy_tree(const std::string& from, const std::string& to, const struct stat& root,
               std::vector<CopiedEntry>& copied, const CallContext& context) {
  struct Folder {
    std::string from, to;
    struct stat st;
  };
  std::vector<Folder> made;
  FlushBatch flushes;
  std::vector<size_t> pending;
  auto make = [&](const std::string& src, const std::string& dst, const struct stat& st) {
    if (::mkdir(dst.c_str(), 0700) != 0) raise_errno(errno, dst);
    made.push_back({src, dst, st});
    pending.push_back(made.size() - 1);
    copied.push_back({src, st});
  };
  make(from, to, root);
  try {
    std::vector<std::string> names;
    while (!pending.empty()) {
      const std::string src = made[pending.back()].from;
      const std::string dst = made[pending.back()].to;
      pending.pop_back();
      UniqueFd dir(open_folder(src));
      if (!dir.valid()) raise_errno(errno, src);
      names.clear();
      int err = for_each_entry(dir.get(), [&](std::string_view name, unsigned char) {
        names.emplace_back(name);
      });
      if (err != 0) raise_errno(err, src);
      dir.close();
      for (const std::string& name : names) {
        context.throw_if_cancelled();
        std::string s = child_path(src, name), d = child_path(dst, name);
        struct stat st;
        if (::lstat(s.c_str(), &st) != 0) raise_errno(errno, s);
        if (S_ISDIR(st.st_mode)) {
          make(s, d, st);
          continue;
        }
        if (S_ISLNK(st.st_mode)) {
          copy_link(s, d, st);
        } else if (S_ISREG(st.st_mode)) {
          // The tree is out of sight until it is complete: files go to their
          // names at once, each flushed with its batch.
          struct stat now;
          UniqueFd in = open_copy_source(s, now);
          UniqueFd out(::open(d.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
          if (!out.valid()) raise_errno(errno, d);
          copy_into(in.get(), now, out.get(), s, d, context);
          // Writeback starts now; the flush that waits for it comes later.
          ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
          flushes.add(std::move(out), d);
        } else {
          copy_special(s, d, st);
        }
        copied.push_back({s, st});
      }
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      // Opened while still private, so that a mode without read rights
      // does not keep it from being flushed after the mode is set.
      UniqueFd dir(::open(it->to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!dir.valid()) raise_errno(errno, it->to);
      copy_xattrs_of_entry(it->from, it->to);
      if (::chmod(it->to.c_str(), it->st.st_mode & 07777) != 0) raise_errno(errno, it->to);
      copy_times(it->st, it->to, true);
      flushes.add(std::move(dir), it->to);
    }
    flushes.flush();
  } catch (...) {
    // Leave nothing of the new tree behind; folders that already got a
    // read-only mode are opened up first so that they can be emptied.
    remove_tree_quietly(to);
    throw;
  }
}

void remove_tree(const std::string& path, bool open_up) {
  struct Item {
    std::string path;
    bool emptied;
  };
  std::vector<Item> stack{{path, false}};
  std::vector<std::string> subfolders;
  while (!stack.empty()) {
    if (stack.back().emptied) {
      if (::rmdir(stack.back().path.c_str()) != 0) raise_errno(errno, stack.back().path);
      stack.pop_back();
      continue;
    }
    stack.back().emptied = true;
    const std::string folder = stack.back().path;
    if (open_up) {
      // Only a real folder is opened up, never what a link points at.
      struct stat st;
      if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::chmod(folder.c_str(), 0700);
    }
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) raise_errno(errno, folder);
    subfolders.clear();
    int failed = 0;
    std::string failed_name;
    int err = for_each_entry(dir.get(), [&](std::string_view name, unsigned char type) {
      if (failed) return;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir.get(), name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
      }
      if (type == DT_DIR) {
        subfolders.emplace_back(name);
      } else if (::unlinkat(dir.get(), name.data(), 0) != 0) {
        failed = errno;
        failed_name = name;
      }
    });
    if (failed) raise_errno(failed, child_path(folder, failed_name));
    if (err != 0) raise_errno(err, folder);
    for (const std::string& name : subfolders) stack.push_back({child_path(folder, name), false});
  }
}

/// True when the folder that would hold `path` is `folder` or lies below
/// it, walking up by ".." from that parent and comparing device and inode
/// (so bind mounts and links in the path cannot hide it).
bool lands_inside(const struct stat& folder, const std::string& path) {
  int cur = ::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) return false;  // the move itself reports the missing parent
  struct stat st;
  bool inside = false;
  if (::fstat(cur, &st) == 0) {
    for (int depth = 0; depth < 65536; ++depth) {
      if (st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) {
        inside = true;
        break;
      }
      int up = ::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      struct stat up_st;
      bool moved = up >= 0 && ::fstat(up, &up_st) == 0 &&
                   !(up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino);  // root
      ::close(cur);
      cur = up;
      if (!moved) break;
      st = up_st;
    }
  }
  if (cur >= 0) ::close(cur);
  return inside;
}

}  // namespace

std::string folder_of(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
  return cwd ? std::string(cwd.get()) + "/" + path : path;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int read_file_prefix(const std::string& path, std::string& out, size_t limit, bool& more) {
  out.clear();
  more = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  char buf[16384];
  int err = 0;
  for (;;) {
    // One byte past the limit tells whether more follows.
    size_t left = limit - out.size();
    size_t room = left < sizeof buf ? left + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) {
      out.append(buf, limit - out.size());
      more = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (err) out.clear();
  return err;
}

int read_whole_file(const std::string& path, std::string& out, size_t limit) {
  bool more = false;
  int err = read_file_prefix(path, out, limit, more);
  if (!err && more) {
    out.clear();
    return EFBIG;
  }
  return err;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // EINVAL: the file system may lack RENAME_NOREPLACE (or a folder is being
  // moved below itself, which the plain rename below reports again).
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    // link() never replaces; the second name is dropped if the first stays.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return 0;
      int err = errno;
      ::unlink(to.c_str());
      return err;
    }
    if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) return errno;
  }
  // No hard links here, or a folder: rename after a check (a small window).
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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
  copy_into(src.get(), st, staged.fd(), from, to, context);
  if (int err = staged.commit(to)) raise_errno(err, to);
}

namespace {

/// True when `now` is the entry `then` unchanged: same file, same size,
/// same modification time (a folder's changes when entries come or go).
bool unchanged(const struct stat& then, const struct stat& now) {
  return then.st_dev == now.st_dev && then.st_ino == now.st_ino &&
         then.st_size == now.st_size && then.st_mtim.tv_sec == now.st_mtim.tv_sec &&
         then.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
         (then.st_mode & S_IFMT) == (now.st_mode & S_IFMT);
}

[[noreturn]] void source_changed(const std::string& path) {
  throw OperationFailed("The source changed while it was copied, nothing was removed: '" + path +
                        "'");
}

/// After a cross-file-system copy of a tree: removes from the source
/// exactly what was copied, deepest first, and only when none of it
/// changed meanwhile. When the source changed before anything was removed,
/// the copy at `to` is removed and the call fails with the source whole;
/// when removal stops part-way (an entry that appeared meanwhile, a
/// read-only source), what is left of the source stays and the copy too.
void remove_copied_source(const std::vector<CopiedEntry>& copied, const std::string& to) {
  auto drop_copy = [&] { remove_tree_quietly(to); };
  for (const CopiedEntry& entry : copied) {
    struct stat now;
    if (::lstat(entry.path.c_str(), &now) != 0 || !unchanged(entry.st, now)) {
      drop_copy();
      source_changed(entry.path);
    }
  }
  bool removed_any = false;
  for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
    const bool folder = S_ISDIR(it->st.st_mode);
    if ((folder ? ::rmdir(it->path.c_str()) : ::unlink(it->path.c_str())) == 0) {
      removed_any = true;
      continue;
    }
    int err = errno;
    if (!removed_any) drop_copy();
    if (err == ENOTEMPTY || err == EEXIST) source_changed(it->path);
    raise_errno(err, it->path);
  }
}

}  // namespace

void move_path(const std::string& from, const std::string& to, const CallContext& context) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) raise_errno(errno, from);
  if (S_ISDIR(st.st_mode) && lands_inside(st, to)) {
    throw OperationFailed("Cannot move a folder into itself: '" + from + "' -> '" + to + "'");
  }
  int err = rename_no_replace(from, to);
  if (err == 0) return;
  if (err != EXDEV) raise_errno(err, from, to);

  // Another file system: copy out of sight, flush, name it, flush its
  // folder, and only then remove from the source what was copied.
  const std::string folder = folder_of(to);
  if (S_ISDIR(st.st_mode)) {
    std::vector<CopiedEntry> copied;
    const std::string temp = hidden_temp_name(to);
    copy_tree(from, temp, st, copied, context);
    if (int err = rename_no_replace(temp, to)) {
      remove_tree_quietly(temp);
      raise_errno(err, to);
    }
    if (int err = sync_folder(folder)) {
      remove_tree_quietly(to);
      raise_errno(err, folder);
    }
    remove_copied_source(copied, to);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    copy_link(from, to, st);
  } else if (S_ISREG(st.st_mode)) {
    copy_file_with_metadata(from, to, context);
  } else {
    copy_special(from, to, st);
  }
  struct stat now;
  struct stat made;
  const bool have_copy = ::lstat(to.c_str(), &made) == 0;
  if (int err = sync_folder(folder)) {
    if (have_copy) remove_if_same(to, made);
    raise_errno(err, folder);
  }
  if (::lstat(from.c_str(), &now) != 0 || !unchanged(st, now)) {
    if (have_copy) remove_if_same(to, made);
    source_changed(from);
  }
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    if (have_copy) remove_if_same(to, made);
    raise_errno(err, from);
  }
}

void create_file_exclusive(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) raise_errno(errno, path);
  write_or_raise(fd.get(), data, path);
  if (int err = fd.close()) raise_errno(err, path);
}

int make_folder_path(const std::string& path, bool may_exist, std::string& failed) {
  auto fail = [&](int err, const std::string& at) {
    failed = at;
    return err;
  };
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    if (path.empty()) return fail(ENOENT, path);
    return may_exist ? 0 : fail(EEXIST, path);
  }
  const std::string target = path.substr(0, end + 1);
  for (size_t slash = target.find('/', 1); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    if (target[slash - 1] == '/') continue;  // doubled separators
    std::string parent = target.substr(0, slash);
    if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno, parent);
  }
  // ".../new/." names a folder that the loop has just made.
  size_t last = target.rfind('/');
  std::string_view tail = last == std::string::npos ? std::string_view(target)
                                                    : std::string_view(target).substr(last + 1);
  if (tail == "." && last != std::string::npos) return 0;
  if (::mkdir(path.c_str(), 0777) != 0 && !(may_exist && errno == EEXIST)) {
    return fail(errno, path);
  }
  return 0;
}

void make_folders(const std::string& path) {
  std::string failed;
  if (int err = make_folder_path(path, false, failed)) raise_errno(err, failed);
}

}  // namespace qelo
