// StagedFile: a new file that is written without a name and gets its final
// name only once it is complete and flushed, so that a name never holds a
// half-written file, whatever stops the process (a signal, a crash, a
// power loss).
//
//   StagedFile staged("dest/a.txt", 0666);   // unnamed, in dest/
//   write_all(staged.fd(), ...);
//   if (int err = staged.commit("dest/a.txt")) ...;  // EEXIST: name taken
//
// The file is unnamed (O_TMPFILE) where the file system allows it; elsewhere
// it has a hidden temporary name in the same folder, which every failure
// path and the destructor remove, and a forced exit too (a WorkName,
// platform/work_names.h): only SIGKILL or a crash can leave one.
// The final name is made without ever replacing an entry: linkat() of the
// unnamed file, a no-replace rename of the temporary one. One thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unique_fd.h"
#include "platform/work_names.h"

namespace qelo {

/// A hidden name beside `path`, in the same folder, for work in progress:
/// ".{name}.{16 random hex digits}.part" (the name cut to 200 bytes;
/// trailing slashes of `path` ignored).
std::string hidden_temp_name(const std::string& path);

class StagedFile {
 public:
  /// How the file waits for its name.
  enum class Staging {
    Unnamed,     ///< O_TMPFILE, else a hidden name where the file system refuses it
    HiddenName,  ///< a hidden name always (what tests use to reach that path)
  };

  /// Opens a new, empty, nameless file for writing in the folder that
  /// would hold `path` (mode `mode` less the umask). Failures raise the
  /// errno form naming `path` (a missing folder: NotFound).
  StagedFile(const std::string& path, mode_t mode, Staging staging = Staging::Unnamed);
  /// Removes the temporary name if the file never got its final one.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_.get(); }

  /// Flushes the content to the disk (fsync, once) and gives the file the
  /// name `path`, which must lie in the folder given at construction.
  /// Returns 0, or the errno of the failure: EEXIST when any entry (a
  /// dangling link too) has that name, in which case another name may be
  /// tried; any other errno (a failed flush among them) is final.
  int commit(const std::string& path);

 private:
  UniqueFd fd_;
  std::optional<WorkName> temp_;  ///< the hidden name of the fallback; none when unnamed
  bool named_ = false;
  bool synced_ = false;
};

}  // namespace qelo
