#include "platform/sys_error.h"

#include <cstring>

#include "platform/path_fence.h"

namespace qelo {

ErrorKind errno_kind(int err) {
  switch (err) {
    case ENOENT: return ErrorKind::NotFound;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case ENOTDIR: return ErrorKind::NotADirectory;
    default: return ErrorKind::OperationFailed;
  }
}

std::string errno_message(int err, const std::string& path, const std::string& other_path) {
  std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err);
  if (!path.empty()) {
    msg += ": '" + shown_path(path) + "'";
    if (!other_path.empty()) msg += " -> '" + shown_path(other_path) + "'";
  }
  return msg;
}

void raise_errno(int err, const std::string& path, const std::string& other_path) {
  raise_tool_error(errno_kind(err), errno_message(err, path, other_path));
}

}  // namespace qelo
