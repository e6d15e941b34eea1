// The appearance and session tools' counterparts on GNOME, where the K
// desktop's services are absent: GNOME's settings (GSettings keys), read
// and written in-process through the GIO binding desktop/gnome_settings.h:
//
//   tool                     schema                                     keys
//   system_theme_switch      org.gnome.desktop.interface                color-scheme, gtk-theme
//   system_font_size         org.gnome.desktop.interface                text-scaling-factor (size /
//   11) switch_wallpaper         org.gnome.desktop.background               picture-uri,
//   picture-uri-dark no_disturb               org.gnome.desktop.notifications show-banners (the
//   inverse) display_eyes_protection  org.gnome.settings-daemon.plugins.color night-light-enabled,
//   -temperature
//
// Each function is one tool's counterpart: it returns the tool's success
// text or raises (SettingsError from the settings store; the tools wrap it
// as they wrap any other failure). The gnome_offers_* probes say whether
// this is GNOME ($XDG_CURRENT_DESKTOP names it) and its settings have the
// key; they never fail. Used from the tool worker only (GIO's own threads
// stay inside the binding).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelo {

/// The font size GNOME's scaling factor 1.0 stands for.
inline constexpr double kGnomeBaseFontSize = 11.0;
/// The night-light colour temperature of eye protection, in kelvin.
inline constexpr unsigned kGnomeNightLightKelvin = 3500;
/// The most bytes of one wallpaper list file that are read.
inline constexpr size_t kMaxWallpaperListBytes = 1 << 20;

/// True when $XDG_CURRENT_DESKTOP names GNOME (desktop_route.h).
bool on_gnome();

bool gnome_offers_theme();
bool gnome_offers_font_scaling();
bool gnome_offers_wallpaper();
bool gnome_offers_banners();
bool gnome_offers_night_light();

/// Light ("default", Adwaita) or dark ("prefer-dark", Adwaita-dark):
/// "成功切换主题为: 浅色|深色". (GNOME has no automatic theme.)
std::string gnome_switch_theme(bool dark);

/// Sets the scaling factor to `size` / 11 ("成功设置系统字体大小为: {shown}").
std::string gnome_set_font_size(double size, const std::string& shown);
/// The current size, the factor times 11 rounded ("当前系统字体大小为: 14").
std::string gnome_font_size();

/// Sets both picture URIs to the file `path` ("成功设置壁纸: {path}").
std::string gnome_set_wallpaper(const std::string& path);
/// The wallpaper after the current one in the desktop's wallpaper list
/// (gnome_wallpaper_list), wrapping round ("成功切换壁纸"); OperationFailed
/// "获取壁纸列表或主屏幕失败" when the list is empty.
std::string gnome_next_wallpaper();

/// The files of GNOME's wallpaper lists: the <filename> entries of
/// gnome-background-properties/*.xml under $XDG_DATA_HOME and each folder
/// of $XDG_DATA_DIRS, in that order, files of one folder by name.
std::vector<std::string> gnome_wallpaper_list();

/// Banners off while do-not-disturb is on ("成功开启勿扰模式|成功关闭勿扰模式").
std::string gnome_do_not_disturb(bool on);

/// Night light on at kGnomeNightLightKelvin, or off ("护眼模式已启用|已禁用").
std::string gnome_night_light(bool on);

}  // namespace qelo
