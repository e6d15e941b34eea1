// System failures as ToolErrors.
//
// The message reads "[Errno N] <the system's words>: 'path'" (or with
// "'a' -> 'b'" for two paths). errno picks the kind: ENOENT NotFound,
// EEXIST/ENOTEMPTY-on-rename AlreadyExists, EACCES/EPERM PermissionDenied,
// ENOTDIR NotADirectory, anything else OperationFailed. A path handed out
// by a FencedPath (path_fence.h) is written as the tool was given it.
#pragma once

#include <string>

#include "core/tool_error.h"

namespace qelo {

ErrorKind errno_kind(int err);

/// "[Errno N] words: 'path'", without the path part when `path` is empty.
std::string errno_message(int err, const std::string& path = {},
                          const std::string& other_path = {});

[[noreturn]] void raise_errno(int err, const std::string& path = {},
                              const std::string& other_path = {});

}  // namespace qelo
