// Folders the user may fence the tools into (--allow-folder).
//
// Off unless set once at start-up. Then every path a tool takes must be
// written beneath one of the folders (a relative path is read against the
// working folder first) and must resolve beneath one of them, links
// included: each folder is held open, the path is resolved from it with
// openat2(RESOLVE_BENEATH) where the kernel has it, and where that refuses
// (an absolute link, a ".." that climbs out, a kernel without openat2) the
// path is opened step by step from the folder and whatever was reached is
// checked to lie beneath a fenced folder, so a link that leads into another
// fenced folder is still followed. A path that reaches a fenced folder only
// through a link written outside it is refused.
//
// What was checked is pinned: a FencedPath holds the object or the folder
// holding the entry open (O_PATH) and hands out a path through
// /proc/self/fd, so a link swapped into the path after the check cannot
// lead the work elsewhere. Such paths are only for this process: a program
// the server starts gets the path as written (checked, not pinned). The
// errno messages of sys_error.h write the path as the tool was given it.
//
// The fence is set before serving and never changes; FencedPaths belong to
// the thread that makes them (the tool worker).
#pragma once

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace qelo {

/// Fences the tools into `folders`; an empty list leaves them unfenced.
/// Each folder is opened (links followed) and kept open for the life of the
/// process. Throws std::runtime_error naming a folder that cannot be opened
/// or is no folder. Replaces the fence set before; call it before the
/// tools run.
void set_path_fence(const std::vector<std::string>& folders);

/// True when set_path_fence() was given at least one folder.
bool path_fence_active();

/// The fenced folders as resolved at start-up (absolute, links resolved),
/// in the order given; empty without a fence.
const std::vector<std::string>& fence_folders();

/// The refusal of a path outside the fence, naming the fence:
/// "路径不在允许访问的文件夹内: {path}（允许的文件夹: /a、/b）".
std::string fence_refusal_text(const std::string& path);

/// A path checked against the fence. Without a fence, path() is the path
/// as given and nothing is held.
class FencedPath {
 public:
  FencedPath() = default;
  FencedPath(FencedPath&& other) noexcept;
  FencedPath& operator=(FencedPath&& other) noexcept;
  FencedPath(const FencedPath&) = delete;
  FencedPath& operator=(const FencedPath&) = delete;
  ~FencedPath();

  /// The path to work on in this process.
  const std::string& path() const { return use_; }

 private:
  friend FencedPath fence_object(const std::string& path);
  friend FencedPath fence_entry(const std::string& path);
  FencedPath(std::string given, UniqueFd fd, std::string use);
  /// Drops this path from the names shown_path() knows.
  void forget() noexcept;

  std::string given_;
  UniqueFd fd_;
  std::string use_;
  bool shown_ = false;  ///< use_ is known to shown_path()
};

/// What `path` names, links followed, for reading, listing or looking at
/// it: path() is "/proc/self/fd/N" of the object. When nothing is there (a
/// missing entry or folder on the way, a dangling link), path() names
/// nothing, so the caller's own existence check fails as it would.
/// Throws OperationFailed with fence_refusal_text() when the path lies
/// outside the fence or resolves outside it; the errno form (sys_error.h)
/// when a folder on the way may not be searched or is no folder.
FencedPath fence_object(const std::string& path);

/// The entry `path` itself, for creating, renaming or removing it: the
/// folder that holds it is pinned and path() is "/proc/self/fd/N/<name>",
/// the last name not followed. Refused like fence_object(), and also for a
/// fenced folder itself (whose holder lies outside). A missing holder gives
/// a path() that names nothing.
FencedPath fence_entry(const std::string& path);

/// make_folder_path() (fs.h) beneath the fence: creates the folder `path`
/// and its missing parents, each made in a folder checked to lie beneath
/// the fence. Without a fence it is make_folder_path() itself. Returns 0 or
/// the errno with `failed` set to the path of the folder that failed; throws
/// the refusal as fence_object() does.
[[nodiscard]] int fence_make_folders(const std::string& path, bool may_exist, std::string& failed);

/// True when the open `fd` lies in or beneath a fenced folder, or when no
/// fence is set. An object removed meanwhile lies nowhere. For walks that
/// follow links from a pinned folder.
bool fd_within_fence(int fd);

/// `path` as the tool was given it, when it is or begins with the path()
/// of a live FencedPath of this thread; else `path` unchanged. For
/// messages.
std::string shown_path(const std::string& path);

/// Tests only: resolves as on a kernel without openat2 while `on`.
void fence_without_openat2_for_tests(bool on);

}  // namespace qelo
