// UniqueFd: an owned file descriptor, closed when its holder goes away,
// also when an exception passes through.
//
//   UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd.valid()) raise_errno(errno, path);
//   ... fd.get() ...                 // closed at scope exit
//   if (int err = fd.close()) ...;   // or closed now, the error checked
//
// Closing by the destructor or reset() keeps errno as it was, so a caller
// can still report the failure that made it leave.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace qelo {

class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes `fd` (-1 or any negative value: holds nothing).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  /// Gives up the descriptor without closing it.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  /// Closes the held descriptor (errno kept) and takes `fd` instead.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

  /// Closes now; returns 0, or the errno of close(). Holds nothing after.
  int close() noexcept {
    if (fd_ < 0) return 0;
    int rc = ::close(release());
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace qelo
