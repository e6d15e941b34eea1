// The application folders searched by the application listing and the
// launches, the test seam that replaces them, and what the launches share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelo {

/// What names a desktop entry file.
inline constexpr std::string_view kDesktopSuffix = ".desktop";

/// DESKTOP_PATHS in search order: "~/.local/share/applications" (the home
/// folder taken once, on first use), "/usr/share/applications",
/// "/usr/local/share/applications",
/// "/var/lib/pelorin/entries/share/applications".
const std::vector<std::string>& desktop_paths();

/// Replaces the folders (tests only); an empty list restores them.
void set_desktop_paths_for_test(std::vector<std::string> paths);

/// desktop_paths(), then with `with_xdg` the "applications" folder of each
/// XDG data folder (Flatpak and Snap export there); each folder once.
std::vector<std::string> application_folders(bool with_xdg);

/// Why a starter's run failed, in the launch failures' words: "Command
/// 'a b' returned non-zero exit status 2", "... died with signal 9", or for
/// a run killed at its time limit "... timed out after 10 seconds".
std::string command_failure(const std::vector<std::string>& argv, int exit_code,
                            bool timed_out = false, long long limit_seconds = 0);

}  // namespace qelo
