// The XDG base directories that desktop data (applications, wallpaper
// lists) is looked up in.
#pragma once

#include <string>
#include <vector>

namespace qelo {

/// The data folders in lookup order: $XDG_DATA_HOME (else
/// "<home>/.local/share"), then each entry of $XDG_DATA_DIRS (else
/// "/usr/local/share:/usr/share"); empty entries skipped.
std::vector<std::string> xdg_data_folders();

}  // namespace qelo
