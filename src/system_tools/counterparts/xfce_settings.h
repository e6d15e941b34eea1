// The appearance and session tools' counterparts on Xfce, where the K
// desktop's services are absent: Xfce's settings daemon (xfconf,
// org.xfce.Xfconf on the session bus):
//
//   tool                 channel         property
//   system_theme_switch  xsettings       /Net/ThemeName (an installed variant: gtk_themes.h)
//   system_font_size     xsettings       /Gtk/FontName (its point size: three quarters of the size)
//   switch_wallpaper     xfce4-desktop   each image property xfdesktop reads (xfce_backdrop.h)
//   no_disturb           xfce4-notifyd   /do-not-disturb
//
// The theme switch does what Xfce's appearance dialog does besides: it
// mirrors the theme into GSettings (org.gnome.desktop.interface gtk-theme
// and color-scheme, read by GTK 4 and libadwaita programs) where those
// keys are installed, and with xsettings /Xfce/SyncThemes on, sets the
// window manager's theme of the same name (xfwm4 /general/theme) where
// there is one.
//
// Each function returns the tool's success text or raises (ServiceCallFailed
// from the bus; the tools wrap it). xfce_offers_settings() says whether
// this is Xfce ($XDG_CURRENT_DESKTOP) with xfconf running or activatable.
// Used from the tool worker only, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <optional>
#include <string>

namespace qelo {

/// The theme taken as the current one when none is set (GTK's default).
inline constexpr const char* kXfceDefaultTheme = "Adwaita";
/// The font when none is set (Xfce's own default).
inline constexpr const char* kXfceDefaultFont = "Sans 10";

/// The program the X server's outputs are listed with (x11-xserver-utils,
/// which Xfce's session manager depends on).
inline constexpr const char* kXrandrProgram = "xrandr";
/// How long listing the outputs may take.
inline constexpr int kXrandrTimeLimitMs = 5000;

bool xfce_offers_settings();

/// xfce_offers_settings(), and xfdesktop runs (org.xfce.xfdesktop on the
/// bus) or the channel already has an image property of it.
bool xfce_offers_wallpaper();

/// Light or dark, the installed variant of the current theme
/// (gtk_theme_variant): "成功切换主题为: 浅色|深色". nullopt, with nothing
/// written, when no dark theme is installed. (Xfce has no automatic theme.)
std::optional<std::string> xfce_switch_theme(bool dark);

/// Sets the font's point size to `points` ("成功设置系统字体大小为: {shown}").
std::string xfce_set_font_points(double points, const std::string& shown);
/// The font's point size now (for the nearest size of the table).
double xfce_font_points();

/// Sets each image property xfdesktop reads (those the channel has, and
/// those of the X server's outputs, listed with kXrandrProgram, on each
/// workspace of xfwm4 /general/workspace_count) to `path` made absolute:
/// "成功设置壁纸: {path}". Fails (std::runtime_error) when there is none.
std::string xfce_set_wallpaper(const std::string& path);

/// "成功开启勿扰模式|成功关闭勿扰模式".
std::string xfce_do_not_disturb(bool on);

}  // namespace qelo
