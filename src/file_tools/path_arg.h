// Path arguments of the file operations.
#pragma once

#include <string>

#include "core/json_text.h"

namespace qelo {

/// The text of the path argument `value` (named `what` in messages):
/// TypeMismatch when it is not a string, and std::invalid_argument
/// "embedded null byte" when it holds a NUL character, which the system
/// calls would silently cut the path at. The handler of the operation wraps
/// both like any other failure.
const std::string& expect_path(const Json& value, const char* what);

}  // namespace qelo
