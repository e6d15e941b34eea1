#include "platform/path_fence.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/tool_error.h"
#include "platform/fs.h"
#include "platform/sys_error.h"

namespace qelo {
namespace {

/// A fenced folder: its path with links resolved, the path as the user
/// wrote it (made absolute), and the folder held open.
struct FenceFolder {
  std::string resolved;
  std::string written;
  UniqueFd fd;
};

std::vector<FenceFolder>& fence() {
  static std::vector<FenceFolder> folders;
  return folders;
}

std::vector<std::string>& fence_texts() {
  static std::vector<std::string> texts;
  return texts;
}

bool g_without_openat2 = false;

/// (path handed out, path as given) for the live FencedPaths of this thread.
thread_local std::vector<std::pair<std::string, std::string>> t_shown;

/// openat2() returns EAGAIN when a rename raced with its ".." checks; a few
/// tries settle it.
constexpr int kOpenat2Tries = 8;

/// `path` made absolute and written with single "/" and without "."
/// components or a trailing "/"; ".." stays, for the resolution to judge.
/// "" when it cannot be made absolute (the working folder is gone).
std::string lexical_form(const std::string& path) {
  const std::string absolute = absolute_path(path);
  if (absolute.empty() || absolute.front() != '/') return {};
  std::string out;
  size_t pos = 0;
  while (pos < absolute.size()) {
    size_t end = absolute.find('/', pos);
    if (end == std::string::npos) end = absolute.size();
    std::string_view part(absolute.data() + pos, end - pos);
    if (!part.empty() && part != ".") out.append("/").append(part);
    pos = end + 1;
  }
  return out.empty() ? "/" : out;
}

/// The remainder of `path` (lexical form) below `folder`, or false.
bool below(const std::string& path, const std::string& folder, std::string& rest) {
  if (folder == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size()) {
    rest.clear();
    return true;
  }
  if (path[folder.size()] != '/') return false;
  rest = path.substr(folder.size() + 1);
  return true;
}

/// The fenced folder that `path` is written beneath, with the remainder.
const FenceFolder* folder_holding(const std::string& path, std::string& rest) {
  const std::string lexical = lexical_form(path);
  if (lexical.empty()) return nullptr;
  for (const FenceFolder& folder : fence()) {
    if (below(lexical, folder.resolved, rest) || below(lexical, folder.written, rest)) {
      return &folder;
    }
  }
  return nullptr;
}

[[noreturn]] void refuse(const std::string& path) {
  throw OperationFailed(fence_refusal_text(path));
}

/// The path the kernel has for the open `fd`, or "" when it has none.
std::string path_of_fd(int fd) {
  char link[PATH_MAX + 1];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
  if (n <= 0) return {};
  return std::string(link, static_cast<size_t>(n));
}

}  // namespace

bool fd_within_fence(int fd) {
  if (!path_fence_active()) return true;
  const std::string where = path_of_fd(fd);
  if (where.empty() || where.front() != '/') return false;
  std::string rest;
  for (const FenceFolder& folder : fence()) {
    if (below(where, folder.resolved, rest)) return true;
  }
  return false;
}

namespace {

int dup_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

/// Opens `rest` (O_PATH) from the open folder `from`, beneath it, the last
/// link followed when `follow`. Returns 0 with `out` set, EXDEV when the
/// path leads out of the fence, or the errno of the failure.
int resolve(int from, const std::string& rest, bool follow, UniqueFd& out) {
  // A NUL would cut the path short in the system call: no such file.
  if (rest.find('\0') != std::string::npos) return ENOENT;
  if (rest.empty()) {
    out.reset(dup_fd(from));
    return out.valid() ? 0 : errno;
  }
  const int flags = O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int err = ENOSYS;
  if (!g_without_openat2) {
    struct open_how how = {};
    how.flags = static_cast<__u64>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int i = 0; i < kOpenat2Tries; ++i) {
      long fd = ::syscall(SYS_openat2, from, rest.c_str(), &how, sizeof how);
      if (fd >= 0) {
        out.reset(static_cast<int>(fd));
        return 0;
      }
      err = errno;
      if (err != EAGAIN && err != EINTR) break;
    }
    // EXDEV: a link or ".." that leaves this folder as written; it may
    // still end in a fenced folder (an absolute link to one), which the
    // checked open below tells. Otherwise a plain failure.
    if (err != EXDEV && err != ENOSYS && err != EPERM) return err;
  }
  // Where openat2 cannot answer: open step by step from the fenced folder
  // and check where the open landed. A path that openat2 saw leave and
  // that leads nowhere is refused too, so that whether something exists
  // out there is never told.
  out.reset(::openat(from, rest.c_str(), flags));
  if (!out.valid()) {
    const int open_err = errno;
    if (err == EXDEV) return EXDEV;
    if (open_err == ENOENT || open_err == ENOTDIR) {
      // Missing beneath the fence, or missing out there: the deepest
      // folder on the way that exists tells.
      std::string prefix = rest;
      for (size_t slash; (slash = prefix.rfind('/')) != std::string::npos;) {
        prefix.resize(slash);
        UniqueFd up(::openat(from, prefix.c_str(), O_PATH | O_CLOEXEC));
        if (up.valid()) {
          if (!fd_within_fence(up.get())) return EXDEV;
          break;
        }
      }
    }
    return open_err;
  }
  if (!fd_within_fence(out.get())) {
    out.reset();
    return EXDEV;
  }
  return 0;
}

/// A path() for an entry that is not there: under a descriptor number that
/// never exists, so every use fails with ENOENT.
std::string nowhere() {
  static thread_local unsigned long count = 0;
  return "/proc/self/fd/-1/" + std::to_string(++count);
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

void set_path_fence(const std::vector<std::string>& folders) {
  fence().clear();
  fence_texts().clear();
  for (const std::string& given : folders) {
    UniqueFd fd(::open(given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
      throw std::runtime_error("cannot fence in '" + given + "': " + errno_message(errno));
    }
    std::string resolved = path_of_fd(fd.get());
    if (resolved.empty()) throw std::runtime_error("cannot resolve '" + given + "'");
    fence_texts().push_back(resolved);
    fence().push_back({std::move(resolved), lexical_form(given), std::move(fd)});
  }
}

bool path_fence_active() { return !fence().empty(); }

const std::vector<std::string>& fence_folders() { return fence_texts(); }

std::string fence_refusal_text(const std::string& path) {
  std::string folders;
  for (const std::string& text : fence_texts()) {
    if (!folders.empty()) folders += "、";
    folders += text;
  }
  return "路径不在允许访问的文件夹内: " + path + "（允许的文件夹: " + folders + "）";
}

FencedPath::FencedPath(std::string given, UniqueFd fd, std::string use)
    : given_(std::move(given)), fd_(std::move(fd)), use_(std::move(use)) {
  shown_ = use_ != given_;
  if (shown_) t_shown.emplace_back(use_, given_);
}

FencedPath::FencedPath(FencedPath&& other) noexcept
    : given_(std::move(other.given_)),
      fd_(std::move(other.fd_)),
      use_(std::move(other.use_)),
      shown_(std::exchange(other.shown_, false)) {}

FencedPath& FencedPath::operator=(FencedPath&& other) noexcept {
  if (this != &other) {
    forget();
    given_ = std::move(other.given_);
    fd_ = std::move(other.fd_);
    use_ = std::move(other.use_);
    shown_ = std::exchange(other.shown_, false);
  }
  return *this;
}

FencedPath::~FencedPath() { forget(); }

void FencedPath::forget() noexcept {
  if (!shown_) return;
  shown_ = false;
  for (auto it = t_shown.rbegin(); it != t_shown.rend(); ++it) {
    if (it->first == use_) {
      t_shown.erase(std::next(it).base());
      break;
    }
  }
}

FencedPath fence_object(const std::string& path) {
  if (!path_fence_active()) return FencedPath(path, UniqueFd(), path);
  std::string rest;
  const FenceFolder* folder = folder_holding(path, rest);
  if (!folder) refuse(path);
  UniqueFd fd;
  int err = resolve(folder->fd.get(), rest, true, fd);
  if (err == EXDEV) refuse(path);
  if (missing(err)) return FencedPath(path, UniqueFd(), nowhere());
  if (err != 0) raise_errno(err, path);
  std::string use = fd_path(fd.get());
  return FencedPath(path, std::move(fd), std::move(use));
}

FencedPath fence_entry(const std::string& path) {
  if (!path_fence_active()) return FencedPath(path, UniqueFd(), path);
  std::string rest;
  const FenceFolder* folder = folder_holding(path, rest);
  if (!folder || rest.empty()) refuse(path);
  const size_t slash = rest.rfind('/');
  const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  const std::string holder = slash == std::string::npos ? std::string() : rest.substr(0, slash);
  if (name == "..") refuse(path);
  UniqueFd fd;
  int err = resolve(folder->fd.get(), holder, true, fd);
  if (err == EXDEV) refuse(path);
  if (missing(err)) return FencedPath(path, UniqueFd(), nowhere());
  if (err != 0) raise_errno(err, path);
  std::string use = fd_path(fd.get()) + "/" + name;
  return FencedPath(path, std::move(fd), std::move(use));
}

int fence_make_folders(const std::string& path, bool may_exist, std::string& failed) {
  if (!path_fence_active()) return make_folder_path(path, may_exist, failed);
  std::string rest;
  if (!path.empty() && !folder_holding(path, rest)) refuse(path);
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    failed = path;
    return path.empty() ? ENOENT : may_exist ? 0 : EEXIST;
  }
  const std::string target = path.substr(0, end + 1);
  // Makes `folder` (a prefix of `target`; `last` for `target` itself) in
  // its holder as resolved beneath the fence, so a link put in place of a
  // folder just made leads nowhere outside. Returns 0 or the errno.
  auto make = [&](const std::string& folder, bool last) {
    const size_t slash = folder.rfind('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(folder)
                                      : std::string_view(folder).substr(slash + 1);
    const int exists = last && !may_exist ? EEXIST : 0;
    if (name == ".") return 0;
    if (name == "..") return exists;
    // The fenced folders and the folders above them are there already.
    if (!folder_holding(folder, rest) || rest.empty()) return exists;
    FencedPath entry = fence_entry(folder);
    if (::mkdir(entry.path().c_str(), 0777) == 0) return 0;
    return errno == EEXIST ? exists : errno;
  };
  for (size_t slash = target.find('/', 1); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    if (target[slash - 1] == '/') continue;  // doubled separators
    const std::string parent = target.substr(0, slash);
    if (int err = make(parent, false)) {
      failed = parent;
      return err;
    }
  }
  if (int err = make(target, true)) {
    failed = path;
    return err;
  }
  return 0;
}

std::string shown_path(const std::string& path) {
  for (auto it = t_shown.rbegin(); it != t_shown.rend(); ++it) {
    const std::string& use = it->first;
    if (path.compare(0, use.size(), use) != 0) continue;
    if (path.size() == use.size()) return it->second;
    if (path[use.size()] != '/') continue;
    const std::string& given = it->second;
    return given + path.substr(given.ends_with('/') ? use.size() + 1 : use.size());
  }
  return path;
}

void fence_without_openat2_for_tests(bool on) { g_without_openat2 = on; }

}  // namespace qelo
