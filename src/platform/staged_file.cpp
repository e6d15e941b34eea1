#include "platform/staged_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/fs.h"
#include "platform/sys_error.h"

namespace qelo {
namespace {

/// Longest part of the final name that the temporary name repeats, so that
/// it stays within NAME_MAX.
constexpr size_t kTempNameKeep = 200;
/// Attempts at a free temporary name before giving up.
constexpr int kTempNameTries = 100;

/// errnos of open(O_TMPFILE) that mean "not here": the file system (or an
/// old kernel, which reads the flag as O_DIRECTORY) does not offer it.
bool tmpfile_unsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

std::string hidden_temp_name(const std::string& path) {
  // The last name, as folder_of() sees it: trailing slashes ignored.
  std::string_view name = path;
  const size_t end = name.find_last_not_of('/');
  name = name.substr(0, end == std::string_view::npos ? 0 : end + 1);
  name.remove_prefix(name.find_last_of('/') + 1);  // npos + 1: no slash, keep all
  name = name.substr(0, kTempNameKeep);
  unsigned long long bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    bits = (static_cast<unsigned long long>(::getpid()) << 32) ^
           static_cast<unsigned long long>(::clock());
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", bits);
  std::string folder = folder_of(path);
  if (folder.back() != '/') folder += '/';
  return folder + "." + std::string(name) + "." + hex + ".part";
}

StagedFile::StagedFile(const std::string& path, mode_t mode, Staging staging) {
  if (staging == Staging::Unnamed) {
    const std::string folder = folder_of(path);
    fd_.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode));
    if (fd_.valid()) return;
    if (!tmpfile_unsupported(errno)) raise_errno(errno, path);
  }
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    temp_.emplace(hidden_temp_name(path), WorkKind::File);
    fd_.reset(
        ::open(temp_->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode));
    if (fd_.valid()) return;
    const int err = errno;
    temp_.reset();
    if (err != EEXIST) raise_errno(err, path);
  }
  raise_errno(EEXIST, path);
}

StagedFile::~StagedFile() {
  if (!named_ && temp_) ::unlink(temp_->path().c_str());
}

int StagedFile::commit(const std::string& path) {
  if (!synced_) {
    if (::fsync(fd_.get()) != 0) return errno;
    synced_ = true;
  }
  if (temp_) {
    int err = temp_->finish([&] { return rename_no_replace(temp_->path(), path); });
    if (err == 0) named_ = true;
    return err;
  }
  // Linking a descriptor by itself needs CAP_DAC_READ_SEARCH on older
  // kernels; its /proc name works for every owner.
  if (::linkat(fd_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
    named_ = true;
    return 0;
  }
  if (errno != ENOENT && errno != EPERM) return errno;
  char proc_name[64];
  std::snprintf(proc_name, sizeof proc_name, "/proc/self/fd/%d", fd_.get());
  if (::linkat(AT_FDCWD, proc_name, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    named_ = true;
    return 0;
  }
  return errno;
}

}  // namespace qelo
