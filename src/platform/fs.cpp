#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/write_all.h"
#include "platform/unique_fd.h"

namespace qelo {

std::string folder_of(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string child_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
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

int create_file_exclusive(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno;
  if (!write_all(fd.get(), data)) return errno;
  return fd.close();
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

}  // namespace qelo
