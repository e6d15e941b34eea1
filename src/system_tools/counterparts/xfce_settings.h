// The appearance and session tools' counterparts on Xfce, where the K
// desktop's services are absent: Xfce's settings daemon (xfconf,
// org.xfce.Xfconf on the session bus):
//
//   tool                 channel         property
//   system_theme_switch  xsettings       /Net/ThemeName (the theme's "-dark" variant for dark)
//   system_font_size     xsettings       /Gtk/FontName (its point size: three quarters of the size)
//   switch_wallpaper     xfce4-desktop   every .../last-image under /backdrop
//   no_disturb           xfce4-notifyd   /do-not-disturb
//
// Each function returns the tool's success text or raises (ServiceCallFailed
// from the bus; the tools wrap it). xfce_offers_settings() says whether
// this is Xfce ($XDG_CURRENT_DESKTOP) with xfconf running or activatable.
// Used from the tool worker only, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <string>

namespace qelo {

/// The theme light mode falls back to when none is set.
inline constexpr const char* kXfceDefaultTheme = "Adwaita";
/// The font when none is set (Xfce's own default).
inline constexpr const char* kXfceDefaultFont = "Sans 10";

bool xfce_offers_settings();

/// Light (the current theme without "-dark") or dark (with it):
/// "成功切换主题为: 浅色|深色". (Xfce has no automatic theme.)
std::string xfce_switch_theme(bool dark);

/// Sets the font's point size to `points` ("成功设置系统字体大小为: {shown}").
std::string xfce_set_font_points(double points, const std::string& shown);
/// The font's point size now (for the nearest size of the table).
double xfce_font_points();

/// Sets every backdrop's last-image to `path` (the first monitor's when
/// none is set yet): "成功设置壁纸: {path}".
std::string xfce_set_wallpaper(const std::string& path);

/// "成功开启勿扰模式|成功关闭勿扰模式".
std::string xfce_do_not_disturb(bool on);

}  // namespace qelo
