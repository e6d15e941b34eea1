// dock_mode_switch's and desktop_organize's counterparts on Ubuntu's GNOME,
// whose dock and desktop icons are GNOME Shell extensions with GSettings
// schemas of their own (written in-process, as desktop/gnome_settings.h
// does):
//
//   tool              extension                              schema / key
//   dock_mode_switch  Ubuntu Dock (ubuntu-dock@ubuntu.com; org.gnome.shell.extensions.dash-to-dock
//                     Dash to Dock shares its settings)      extend-height: 1 高效模式 true, a
//                     panel
//                                                            along the whole edge; 0 时尚模式
//                                                            false, a centred dock
//   desktop_organize  Desktop Icons NG (ding@rastersoft.com) org.gnome.shell.extensions.ding
//                                                            keep-arranged
//
// Offered where $XDG_CURRENT_DESKTOP names GNOME, the schema has the key,
// and GNOME Shell runs the extension: the extensions its session mode
// enables itself (Ubuntu's session mode "ubuntu" enables the dock and the
// desktop icons), then org.gnome.shell enabled-extensions unless
// disable-user-extensions is set, less org.gnome.shell disabled-extensions,
// as the shell counts them. Elsewhere (plain GNOME, an extension switched
// off) the probes say no and the tools fail clearly, writing nothing.
// Used from the tool worker only.
#pragma once

#include <string>
#include <vector>

namespace qelo {

/// The extensions whose settings serve dock_mode_switch.
inline constexpr const char* kDockExtensions[] = {"ubuntu-dock@ubuntu.com",
                                                  "dash-to-dock@micxgx.gmail.com"};
/// The extension whose settings serve desktop_organize.
inline constexpr const char* kDesktopIconsExtension = "ding@rastersoft.com";
/// The most bytes of a session mode file that are read.
inline constexpr size_t kMaxSessionModeBytes = 64 * 1024;

/// The session mode GNOME Shell runs in: $GNOME_SHELL_SESSION_MODE, else
/// the first entry of $XDG_CURRENT_DESKTOP when that is not GNOME
/// ("ubuntu:GNOME" gives "ubuntu"), else "user" (plain GNOME). Lower case.
std::string gnome_shell_session_mode();

/// The extensions the session mode enables itself: "enabledExtensions" of
/// gnome-shell/modes/{mode}.json in the first XDG data folder that has
/// it; none when there is no such file or it does not read.
std::vector<std::string> session_mode_extensions(const std::string& mode);

/// The extensions GNOME Shell enables (above). Never fails.
std::vector<std::string> enabled_shell_extensions();

bool ubuntu_offers_dock();
bool ubuntu_offers_desktop_icons();

/// extend-height true for 1, false for 0 ("成功切换dock模式为: 高效模式|时尚模式").
std::string ubuntu_dock_mode(int mode);

/// keep-arranged ("已启用桌面自动整理|已禁用桌面自动整理").
std::string ubuntu_keep_arranged(bool on);

}  // namespace qelo
