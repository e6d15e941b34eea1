/*
 * Finds installed GTK 3 themes by looking for a theme's gtk-3.0/gtk.css, or xfwm4/themerc, in an
 * ordered list of theme folders. gtk_theme_variant builds candidate names from the current name
 * and its dark endings and returns the first one that gtk_theme_installed accepts. The folders
 * from gtk_theme_folders are passed in, so one list serves several checks.
 */
#include "system_tools/counterparts/gtk_themes.h"

#include <string_view>

#include "platform/fs.h"
#include "platform/home_folder.h"
#include "platform/xdg_dirs.h"

namespace qelo {
namespace {

/// The endings that mark a theme's dark variant.
constexpr std::string_view kDarkEndings[] = {"-dark", "-Dark"};

/// Whether `name` can name a folder (no path, "." or "..").
bool folder_name(const std::string& name) {
  // Rejects names that, joined to a folder path, would step out of it or down into another folder.
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool theme_file_in(const std::string& relative, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (is_regular_file(folder + "/" + relative)) return true;
  }
  return false;
}

/// `name` without its dark ending; nullopt when it has none.
std::optional<std::string> light_name_of(const std::string& name) {
  // The ending must be shorter than the name, so "-dark" alone has no light name.
  for (std::string_view ending : kDarkEndings) {
    if (name.size() > ending.size() && std::string_view(name).ends_with(ending)) {
      return name.substr(0, name.size() - ending.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> gtk_theme_folders() {
  std::vector<std::string> data = xdg_data_folders();
  // The first data folder comes before ~/.themes, and the remaining data folders follow in their
  // order.
  std::vector<std::string> folders{data.front() + "/themes", home_folder() + "/.themes"};
  for (size_t i = 1; i < data.size(); ++i) folders.push_back(data[i] + "/themes");
  return folders;
}

bool gtk_theme_installed(const std::string& name, const std::vector<std::string>& folders) {
  // The built-in theme counts whatever the folders hold.
  if (name == kGtkBuiltinTheme) return true;
  return folder_name(name) && theme_file_in(name + "/gtk-3.0/gtk.css", folders);
}

bool xfwm4_theme_installed(const std::string& name, const std::vector<std::string>& folders) {
  return folder_name(name) && theme_file_in(name + "/xfwm4/themerc", folders);
}

std::optional<std::string> gtk_theme_variant(const std::string& current, bool dark,
                                             const std::vector<std::string>& folders) {
  const std::optional<std::string> light = light_name_of(current);
  std::vector<std::string> candidates;
  // Example: dark for "Foo" tries Foo-dark, Foo-Dark, then Adwaita-dark. Dark for "Foo-Dark" tries
  // Foo-Dark, Foo-dark, Foo-Dark, then Adwaita-dark. Light for "Foo-dark" tries Foo, then Adwaita,
  // which always passes, so light never gives nullopt.
  if (dark) {
    if (light) candidates.push_back(current);
    for (std::string_view ending : kDarkEndings)
      candidates.push_back(light.value_or(current) + std::string(ending));
    candidates.push_back(kGtkDarkFallback);
  } else {
    candidates.push_back(light.value_or(current));
    candidates.push_back(kGtkBuiltinTheme);
  }
  for (const std::string& name : candidates) {
    if (gtk_theme_installed(name, folders)) return name;
  }
  return std::nullopt;
}

}  // namespace qelo
