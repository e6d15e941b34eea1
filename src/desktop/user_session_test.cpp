/*
 * Tests complete_session as a pure function. Each case gives the missing variables, the manager's
 * entries, the owned bus names and the runtime folder, then compares the findings in order as
 * (name, value, source) tuples.
 */
#include "desktop/user_session.h"

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>

namespace qelo::desktop {
namespace {

using Found = std::vector<std::tuple<std::string, std::string, std::string>>;

// Flattens the findings to tuples so a whole result compares with one EXPECT_EQ; runtime defaults
// to "", meaning no runtime folder exists.
Found found(const std::vector<std::string>& missing, const std::vector<std::string>& manager,
            const std::vector<std::string>& names, const std::string& runtime = "") {
  Found result;
  for (const SessionFinding& f : complete_session(missing, manager, names, runtime)) {
    result.emplace_back(f.name, f.value, f.source);
  }
  return result;
}

TEST(CompleteSession, TheManagerFirstThenTheShellsNameThenTheRuntimeFolder) {
  const std::vector<std::string> all(std::begin(kSessionVariables), std::end(kSessionVariables));
  const std::vector<std::string> manager = {"LANG=zh_CN.UTF-8",
                                            "XDG_CURRENT_DESKTOP=ubuntu:GNOME",
                                            "DISPLAY=:0",
                                            "WAYLAND_DISPLAY=",  // set but empty: not taken
                                            "XDG_DATA_DIRS=/usr/share/ubuntu:/usr/share",
                                            "XDG_DATA_DIRS_EXTRA=x",
                                            "XDG_RUNTIME_DIR=/run/user/1000",
                                            "XDG_SESSION_TYPE=wayland"};
  // Findings follow kSessionVariables order, not the manager's order. The manager's desktop and
  // runtime folder win over plasmashell and /run/user/7, WAYLAND_DISPLAY is dropped as empty, and
  // XDG_DATA_DIRS_EXTRA does not match XDG_DATA_DIRS.
  EXPECT_EQ(found(all, manager, {"org.kde.plasmashell"}, "/run/user/7"),
            (Found{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME", "服务管理器"},
                   {"XDG_DATA_DIRS", "/usr/share/ubuntu:/usr/share", "服务管理器"},
                   {"XDG_RUNTIME_DIR", "/run/user/1000", "服务管理器"},
                   {"DISPLAY", ":0", "服务管理器"},
                   {"XDG_SESSION_TYPE", "wayland", "服务管理器"}}));

  // Only what the host left out is looked for.
  EXPECT_EQ(found({"DISPLAY"}, manager, {}), (Found{{"DISPLAY", ":0", "服务管理器"}}));
  // When nothing is missing there are no findings, even with a shell name and a runtime folder
  // available.
  EXPECT_EQ(found({}, manager, {"org.gnome.Shell"}, "/run/user/7"), Found{});

  // No manager: the desktop from the names owned, the runtime folder's
  // default; nothing else is guessed.
  EXPECT_EQ(found(all, {}, {":1.4", "org.xfce.Xfconf", "org.freedesktop.DBus"}, "/run/user/7"),
            (Found{{"XDG_CURRENT_DESKTOP", "XFCE", "总线名称 org.xfce.Xfconf"},
                   {"XDG_RUNTIME_DIR", "/run/user/7", "默认位置"}}));
  // Without owned names or a runtime folder, only the manager's own entries can be found.
  EXPECT_EQ(found(all, {"XDG_SESSION_TYPE=x11"}, {}),
            (Found{{"XDG_SESSION_TYPE", "x11", "服务管理器"}}));
}

TEST(CompleteSession, ShellNamesInTheirOrder) {
  struct Case {
    std::vector<std::string> names;
    std::string desktop;
  };
  // Owned names must match whole, so names that merely resemble org.gnome.Shell find no desktop;
  // when several shells are owned, kShellNames order decides.
  const Case cases[] = {
      {{"org.gnome.Shell"}, "GNOME"},
      {{"org.kde.KWin"}, "KDE"},
      {{"org.kde.plasmashell"}, "KDE"},
      {{"org.xfce.SessionManager"}, "XFCE"},
      // An Xfce settings daemon started on GNOME does not make it Xfce.
      {{"org.xfce.Xfconf", "org.gnome.Shell"}, "GNOME"},
      {{"org.gnome.Shell.Extensions", "org.gnome.Shellx"}, ""},
  };
  for (const Case& c : cases) {
    // The manager's empty XDG_CURRENT_DESKTOP entry is not taken, so the desktop must come from
    // the names; a case with no finding reads as "".
    Found got = found({"XDG_CURRENT_DESKTOP"}, {"XDG_CURRENT_DESKTOP="}, c.names);
    std::string desktop = got.empty() ? "" : std::get<1>(got[0]);
    EXPECT_EQ(desktop, c.desktop) << c.names[0];
  }
}

}  // namespace
}  // namespace qelo::desktop
