// The user's home folder, as the server's files and folders are found
// under it.
#pragma once

#include <string>

namespace qelo {

/// $HOME when set and non-empty, else the account's home folder from the
/// user database, else "/".
std::string home_folder();

/// The standard runtime folder of the user running the server:
/// "/run/user/<uid>" (where systemd sessions keep the session bus socket
/// and $XDG_RUNTIME_DIR). Whether it exists is the caller's question.
std::string user_runtime_folder();

/// The program's own folder for what it keeps (its log, the event files
/// it hands to the calendar program): ".cache/tarvik/qelo-ai-agent" under
/// home_folder().
std::string app_cache_folder();

}  // namespace qelo
