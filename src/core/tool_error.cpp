#include "core/tool_error.h"

namespace qelo {

bool kind_within(ErrorKind kind, ErrorKind ancestor) {
  if (kind == ancestor) return true;
  if (ancestor == ErrorKind::OperationFailed) {
    return kind == ErrorKind::NotFound || kind == ErrorKind::AlreadyExists ||
           kind == ErrorKind::PermissionDenied || kind == ErrorKind::NotADirectory;
  }
  return false;
}

const char* kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidArgument: return "InvalidArgument";
    case ErrorKind::OperationFailed: return "OperationFailed";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::NotADirectory: return "NotADirectory";
    case ErrorKind::ServiceCallFailed: return "ServiceCallFailed";
    case ErrorKind::Unexpected: return "Unexpected";
  }
  return "ToolError";
}

void raise_tool_error(ErrorKind kind, const std::string& message) {
  switch (kind) {
    case ErrorKind::InvalidArgument: throw InvalidArgument(message);
    case ErrorKind::OperationFailed: throw OperationFailed(message);
    case ErrorKind::NotFound: throw NotFound(message);
    case ErrorKind::AlreadyExists: throw AlreadyExists(message);
    case ErrorKind::PermissionDenied: throw PermissionDenied(message);
    case ErrorKind::NotADirectory: throw NotADirectory(message);
    case ErrorKind::ServiceCallFailed: throw ServiceCallFailed(message);
    case ErrorKind::Unexpected: throw Unexpected(message);
  }
  throw Unexpected(message);
}

}  // namespace qelo
