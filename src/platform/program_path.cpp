/*
 * Resolves a program name the way execvp does. program_candidates splits the search path into
 * candidate files, and find_program returns the first candidate that is an executable regular
 * file.
 */
#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace qelo {
namespace {

// stat follows links. S_ISREG rules out folders, and access() checks execute permission.
bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> program_candidates(const std::string& name, const char* path_value) {
  if (name.find('/') != std::string::npos) return {name};
  std::string_view search = path_value ? path_value : kDefaultSearchPath;
  std::vector<std::string> out;
  for (;;) {
    const size_t colon = search.find(':');
    const std::string_view folder = search.substr(0, colon);
    // An empty folder stands for the working folder, so ":/a" yields "gio" first.
    if (folder.empty()) {
      out.push_back(name);
    } else {
      // A slash is added only when missing: "/b/" and "gio" give "/b/gio".
      out.push_back(std::string(folder) + (folder.back() == '/' ? "" : "/") + name);
    }
    // The last segment counts even when empty: "/a:" gives "/a/gio" and then "gio".
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return out;
}

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (std::string& candidate : program_candidates(name, std::getenv("PATH"))) {
    if (executable_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace qelo
