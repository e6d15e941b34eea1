// Finding a program on the search path, the way execvp would.
#pragma once

#include <optional>
#include <string>

namespace qelo {

/// The search path used when $PATH is unset (execvp's default).
inline constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

/// The path of the executable regular file `name` would run as: `name`
/// itself when it holds a "/", else the first "<folder>/<name>" of $PATH
/// (an empty entry is the working folder). nullopt when there is none.
std::optional<std::string> find_program(const std::string& name);

}  // namespace qelo
