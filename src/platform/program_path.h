// Finding a program on the search path, the way execvp would.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelo {

/// The search path used when $PATH is unset (execvp's default).
inline constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

/// The files execvp would try for `name`, in order: `name` alone when it
/// holds a "/", else "<folder>/<name>" for each folder of the search path
/// `path_value` (kDefaultSearchPath when null), an empty folder meaning the
/// working folder (`name` itself).
std::vector<std::string> program_candidates(const std::string& name, const char* path_value);

/// The path of the executable regular file `name` would run as: `name`
/// itself when it holds a "/", else the first "<folder>/<name>" of $PATH
/// (an empty entry is the working folder). nullopt when there is none.
std::optional<std::string> find_program(const std::string& name);

}  // namespace qelo
