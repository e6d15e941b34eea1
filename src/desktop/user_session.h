// The user's graphical session, found when the host that started the server
// did not pass it on.
//
// MCP hosts commonly start a stdio server with only HOME, LOGNAME, PATH,
// SHELL, TERM and USER. The desktop tools and the programs they start need
// more of the session: which desktop it is, its data folders, its runtime
// folder (GSettings writes go through dconf there) and its display. What
// the host left out is taken, in this order, from
//   1. the user's service manager on the session bus (systemd's Manager
//      property Environment, what `systemctl --user show-environment`
//      prints), which a systemd graphical session fills at log-in;
//   2. for the desktop's name only: the names its shell owns on the bus;
//   3. for the runtime folder only: /run/user/<uid>, where it exists.
// A variable the host passed is never replaced (an empty one counts as
// not passed, as for the bus address). What is found
// is set in the process environment, so the GIO settings layer, the XDG
// folder lookups and every program the server starts see it.
//
// find_user_session() runs once per process, on the first tool call that
// works in the session (never at start-up): one round trip on the session
// bus, both questions sent at once, and one INFO line saying what was found
// and where. It runs on the thread that runs tool calls, before any of them
// reads these variables; the thread that reads requests reads none of them
// after start-up, so setting them there is safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelo::desktop {

/// The session variables filled in when the host did not pass them.
inline constexpr const char* kSessionVariables[] = {
    "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS",    "XDG_RUNTIME_DIR", "DISPLAY",
    "WAYLAND_DISPLAY",     "XDG_SESSION_TYPE",
};

/// How long the session bus may take to answer the two questions.
inline constexpr int kSessionLookupTimeoutMs = 3000;

/// The bus names whose owner tells the desktop, each with the desktop's
/// registered name ($XDG_CURRENT_DESKTOP spelling), in the order asked.
struct ShellName {
  const char* bus_name;
  const char* desktop;
};
inline constexpr ShellName kShellNames[] = {
    {"org.gnome.Shell", "GNOME"},        {"org.kde.plasmashell", "KDE"}, {"org.kde.KWin", "KDE"},
    {"org.xfce.SessionManager", "XFCE"}, {"org.xfce.Xfconf", "XFCE"},
};

/// One variable found, and where ("服务管理器", "总线名称 org.gnome.Shell",
/// "默认位置").
struct SessionFinding {
  std::string name;
  std::string value;
  std::string source;
};

/// What to fill in (pure). `missing`: the variables the host did not pass,
/// in kSessionVariables order. `manager_environment`: the service
/// manager's "NAME=value" entries (empty when it did not answer).
/// `owned_names`: the names owned on the session bus. `runtime_folder`:
/// "/run/user/<uid>" when that folder exists, else "". Empty values are
/// not taken from the manager.
std::vector<SessionFinding> complete_session(const std::vector<std::string>& missing,
                                             const std::vector<std::string>& manager_environment,
                                             const std::vector<std::string>& owned_names,
                                             const std::string& runtime_folder);

/// Fills in the variables the host did not pass, as above, the first time
/// it is called; later calls return at once. Never fails: what cannot be
/// found stays unset.
void find_user_session();

}  // namespace qelo::desktop
