// Pulling arguments out of a tool call's argument object, and checking
// their JSON types inside an operation.
//
// The dispatch converts nothing: required arguments are taken by lookup
// (a missing one fails with Unexpected "'name'"), optional ones with a
// default. Operations then ask for the type they need; a value of another
// type raises TypeMismatch, which the operation's handler wraps like any
// other failure.
#pragma once

#include <stdexcept>
#include <string>

#include "core/json_fwd.h"

namespace qelo {

/// Value of a required argument; Unexpected "'key'" when absent.
const Json& required_arg(const Json& args, const char* key);

/// Value of an optional argument, or `fallback` when absent.
Json optional_arg(const Json& args, const char* key, Json fallback);

class TypeMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The text of a string value; TypeMismatch naming `what` otherwise.
const std::string& expect_text(const Json& value, const char* what);

/// The value of a JSON boolean; TypeMismatch naming `what` otherwise.
bool expect_bool(const Json& value, const char* what);

/// The text of the path argument `value` (named `what` in messages):
/// TypeMismatch when it is not a string, and std::invalid_argument
/// "embedded null byte" when it holds a NUL character, which the system
/// calls would silently cut the path at. The handler of the operation wraps
/// both like any other failure.
const std::string& expect_path(const Json& value, const char* what);

}  // namespace qelo
