// The GTK 3 themes installed for this user, found where GTK 3 looks for
// them, and the dark or light variant of a theme among them (Xfce's theme
// switch writes only a theme that GTK will then find).
//
// A theme NAME is installed when NAME/gtk-3.0/gtk.css is a file in one of
// the theme folders; Adwaita is built into GTK and always there. "Adwaita-
// dark" is no built-in name of GTK 3 (a program asked for it shows light
// Adwaita): it counts only where its folder is installed (Debian's
// gnome-themes-extra, which the Xfce login screen lightdm-gtk-greeter
// recommends).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelo {

/// The theme built into GTK, the light fallback.
inline constexpr const char* kGtkBuiltinTheme = "Adwaita";
/// The dark fallback, where it is installed.
inline constexpr const char* kGtkDarkFallback = "Adwaita-dark";

/// The theme folders in GTK's order: $XDG_DATA_HOME/themes, ~/.themes,
/// then the themes folder of each $XDG_DATA_DIRS entry.
std::vector<std::string> gtk_theme_folders();

/// Whether the GTK 3 theme `name` is installed in `folders` (or built in).
bool gtk_theme_installed(const std::string& name, const std::vector<std::string>& folders);

/// Whether `name` has a window-manager theme for xfwm4 (NAME/xfwm4/themerc)
/// in `folders`.
bool xfwm4_theme_installed(const std::string& name, const std::vector<std::string>& folders);

/// The installed variant of the theme `current` for `dark`, in the usual
/// spellings: for dark `current` itself when it ends in "-dark" or "-Dark",
/// else NAME-dark, then NAME-Dark, else kGtkDarkFallback; for light the name
/// without that ending, then `current` when it has none, else
/// kGtkBuiltinTheme. nullopt only for dark, when no dark theme is installed.
std::optional<std::string> gtk_theme_variant(const std::string& current, bool dark,
                                             const std::vector<std::string>& folders);

}  // namespace qelo
