// ToolError: the one failure type that tool operations raise.
//
// The kinds form a small tree that mirrors the exception hierarchy below:
//   InvalidArgument, OperationFailed {NotFound, AlreadyExists,
//   PermissionDenied, NotADirectory}, ServiceCallFailed, Unexpected.
// Catching a class catches its narrower kinds too. The message is meant for
// the assistant and travels unchanged to the protocol layer.
#pragma once

#include <stdexcept>
#include <string>

namespace qelo {

enum class ErrorKind {
  InvalidArgument,
  OperationFailed,
  NotFound,
  AlreadyExists,
  PermissionDenied,
  NotADirectory,
  ServiceCallFailed,
  Unexpected,
};

/// True when `kind` is `ancestor` or one of its narrower kinds.
bool kind_within(ErrorKind kind, ErrorKind ancestor);

/// Name of the kind as written in code ("NotFound").
const char* kind_name(ErrorKind kind);

class ToolError : public std::runtime_error {
 public:
  ToolError(ErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }
  std::string message() const { return what(); }

 private:
  ErrorKind kind_;
};

#define QELO_TOOL_ERROR(Name, Base)                                               \
  class Name : public Base {                                                      \
   public:                                                                        \
    explicit Name(const std::string& message) : Base(ErrorKind::Name, message) {} \
                                                                                  \
   protected:                                                                     \
    Name(ErrorKind kind, const std::string& message) : Base(kind, message) {}     \
  };

QELO_TOOL_ERROR(InvalidArgument, ToolError)
QELO_TOOL_ERROR(OperationFailed, ToolError)
QELO_TOOL_ERROR(NotFound, OperationFailed)
QELO_TOOL_ERROR(AlreadyExists, OperationFailed)
QELO_TOOL_ERROR(PermissionDenied, OperationFailed)
QELO_TOOL_ERROR(NotADirectory, OperationFailed)
QELO_TOOL_ERROR(ServiceCallFailed, ToolError)
QELO_TOOL_ERROR(Unexpected, ToolError)

#undef QELO_TOOL_ERROR

/// Throws the exception class that matches `kind`, so that a catch of a
/// broader class still sees it.
[[noreturn]] void raise_tool_error(ErrorKind kind, const std::string& message);

}  // namespace qelo
