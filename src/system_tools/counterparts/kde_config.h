// KDE Plasma's settings files (kdeglobals, kwinrc, plasmanotifyrc...) and
// its command-line programs, as the KDE counterparts use them.
//
// A setting is written with KDE's own kwriteconfig (kwriteconfig6 on
// Plasma 6, else kwriteconfig5), which writes the file the way KConfig
// reads it (its escaping, an atomic replace) and is read with kreadconfig.
// kwriteconfig5 has no way to tell the running programs, so the writer
// then sends the change signal KConfig itself sends for a notified write
// (org.kde.kconfig.notify.ConfigChanged on "/{file}", the groups with
// their keys), which KWin, the shell and the platform theme follow.
//
// Every value taken from a tool's arguments is passed after "--" or as the
// value of an "--option=value" argument, so none is read as an option.
// Failures: a program that is missing, cannot run, fails or passes
// kKdeProgramTimeLimit raises KdeProgramFailed with the command and what it
// said (command_failure's words), which the tools wrap in their own prefix;
// the signal's failure is ServiceCallFailed.
// Used from the tool worker only, as the bus is.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelo {

/// One of KDE's programs failed or answered what it should not: the tools
/// wrap it ("切换系统主题失败: {e}"), as any failure of a counterpart.
class KdeProgramFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The longest run of one of KDE's command-line programs.
inline constexpr std::chrono::seconds kKdeProgramTimeLimit{10};

/// True when $XDG_CURRENT_DESKTOP names KDE.
bool on_kde();

/// The first of `names` found on PATH (Plasma 6's name first), or nullopt.
std::optional<std::string> kde_program(std::initializer_list<const char*> names);

/// True on KDE with kwriteconfig and kreadconfig (5 or 6) on PATH.
bool kde_config_tools_present();

/// Runs `argv` to its end within kKdeProgramTimeLimit and returns what it
/// printed (its line ends trimmed); KdeProgramFailed when it fails.
std::string run_kde_program(const std::vector<std::string>& argv);

/// The value of `key` in `group` of the settings file `file`, or `fallback`
/// when it is not set.
std::string kde_read_config(const std::string& file, const std::string& group,
                            const std::string& key, const std::string& fallback = "");

/// Writes `value` to `key` of `group` in `file`; nullopt deletes the key.
void kde_write_config(const std::string& file, const std::string& group, const std::string& key,
                      const std::optional<std::string>& value);

/// Tells the running programs that these keys of `file` changed, group by
/// group (ConfigChanged).
void kde_notify_config(const std::string& file,
                       const std::map<std::string, std::vector<std::string>>& keys);

}  // namespace qelo
