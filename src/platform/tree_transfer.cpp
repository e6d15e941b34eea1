#include "platform/tree_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/tool_error.h"
#include "platform/dir_entries.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/path_fence.h"
#include "platform/staged_file.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"
#include "platform/work_names.h"

namespace qelo {
namespace {

/// Flushes the folder `path` (its entries) to the disk; 0 or the errno.
int sync_folder(const std::string& path) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

/// Removes `path` when it still is the entry `made` (not one put there
/// since). Errors are ignored: this only tidies up after a failure.
void remove_if_same(const std::string& path, const struct stat& made) {
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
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

/// remove_tree() of a tree of our own after a failure, errors ignored.
void remove_tree_quietly(const std::string& path) { remove_tree(path); }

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
      int err = for_each_entry(
          dir.get(), [&](std::string_view name, unsigned char) { names.emplace_back(name); });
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
          copy_open_file(in.get(), now, out.get(), s, d, context);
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

/// True when `now` is the entry `then` unchanged: same file, same size,
/// same modification time (a folder's changes when entries come or go).
bool unchanged(const struct stat& then, const struct stat& now) {
  return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size &&
         then.st_mtim.tv_sec == now.st_mtim.tv_sec && then.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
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
    throw OperationFailed("Cannot move a folder into itself: '" + shown_path(from) + "' -> '" +
                          shown_path(to) + "'");
  }
  int err = rename_no_replace(from, to);
  if (err == 0) return;
  if (err != EXDEV) raise_errno(err, from, to);

  // Another file system: copy out of sight, flush, name it, flush its
  // folder, and only then remove from the source what was copied.
  const std::string folder = folder_of(to);
  if (S_ISDIR(st.st_mode)) {
    std::vector<CopiedEntry> copied;
    WorkName temp(hidden_temp_name(to), WorkKind::Tree);
    copy_tree(from, temp.path(), st, copied, context);
    if (int err = temp.finish([&] { return rename_no_replace(temp.path(), to); })) {
      remove_tree_quietly(temp.path());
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

}  // namespace qelo
