/*
 * Builds the data folder list from the environment, with home_folder() as the base when
 * XDG_DATA_HOME is unset or empty.
 */
#include "platform/xdg_dirs.h"

#include <cstdlib>
#include <string_view>

#include "platform/home_folder.h"

namespace qelo {

std::vector<std::string> xdg_data_folders() {
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  folders.push_back(data_home && *data_home ? std::string(data_home)
                                            : home_folder() + "/.local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    // A colon at 0 is an empty entry and is skipped: "a::b" gives "a" then "b"; npos makes the
    // rest the last entry.
    if (colon != 0) folders.emplace_back(dirs.substr(0, colon));
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return folders;
}

}  // namespace qelo
