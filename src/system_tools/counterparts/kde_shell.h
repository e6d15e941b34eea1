// The wallpaper and desktop-organizer counterparts on KDE Plasma: the
// shell's own script interface (org.kde.plasmashell /PlasmaShell,
// org.kde.PlasmaShell.evaluateScript), which changes each desktop's
// containment as Plasma's desktop settings do and answers what the script
// prints.
//
//   switch_wallpaper   every desktop's image wallpaper (org.kde.image, Image) set to the
//                      file's URL; "next": the wallpaper after the current one among the
//                      installed ones (kde_wallpaper_list)
//   desktop_organize   every Folder View desktop's sort mode: by name while on (the icons
//                      kept arranged), unsorted (placed by hand) while off
//
// Values go into the script only as JavaScript string or number literals
// (js_string_literal), never as code. (plasma-apply-wallpaperimage builds
// the same script but pastes the path in unescaped and unencoded, so it
// refuses a path with a quote and misreads one with "#", "%" or "\".)
// Failures: the bus's ServiceCallFailed; KdeProgramFailed (kde_config.h)
// when the shell answers something else than what the script prints. Used from the tool
// worker only.
#pragma once

#include <string>
#include <vector>

namespace qelo {

/// Folder View's sort modes (its "sortMode" setting).
inline constexpr int kFolderViewSortByName = 0;
inline constexpr int kFolderViewUnsorted = -1;

/// True on KDE ($XDG_CURRENT_DESKTOP) with the shell owning its name on
/// the session bus.
bool plasma_shell_present();

/// `text` as a JavaScript string literal: double quotes, every character
/// outside printable ASCII, the quote and the backslash escaped (\uXXXX,
/// \" and \\). InvalidArgument for text that is not UTF-8.
std::string js_string_literal(const std::string& text);

/// The installed wallpapers, as local paths: in each XDG data folder's
/// "wallpapers" folder, every wallpaper package (a folder with
/// metadata.json or metadata.desktop) and every picture file (by its
/// ending: .png, .jpg, .svg...), by name.
std::vector<std::string> kde_wallpaper_list();

/// Sets every desktop's wallpaper to the file `path` ("成功设置壁纸: {path}").
std::string plasma_set_wallpaper(const std::string& path);
/// The wallpaper after the current one in kde_wallpaper_list(), wrapping
/// round ("成功切换壁纸"); OperationFailed "获取壁纸列表或主屏幕失败" when
/// none is installed.
std::string plasma_next_wallpaper();

/// The number of Folder View desktops whose sort mode was set to `mode`
/// (0: there is none, and nothing changed).
int plasma_set_folder_sort(int mode);

}  // namespace qelo
