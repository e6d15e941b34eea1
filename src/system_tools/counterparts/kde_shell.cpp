/*
 * Drives Plasma's shell through its evaluateScript method on the session bus: each operation
 * builds a short JavaScript program, runs it with evaluate and reads back what it printed. Paths
 * and modes enter a script only as a string literal from js_string_literal or a number from
 * std::to_string. set_image and plasma_set_folder_sort print how many desktops they changed, which
 * count_of turns into an int or a KdeProgramFailed. plasma_next_wallpaper reads the first
 * desktop's Image setting, brings it and kde_wallpaper_list to one form with same_form, and lets
 * next_wallpaper_position choose the entry to set.
 */
#include "system_tools/counterparts/kde_shell.h"

#include <algorithm>
#include <optional>

#include "core/ascii.h"
#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/unique_fd.h"
#include "platform/xdg_dirs.h"
#include "system_tools/appearance_rules.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/kde_config.h"
#include "system_tools/plain_values.h"

namespace qelo {
namespace {

constexpr const char* kShell = "org.kde.plasmashell";
constexpr const char* kShellPath = "/PlasmaShell";
constexpr const char* kShellInterface = "org.kde.PlasmaShell";

/// The image wallpaper's settings group, as a script names it.
constexpr const char* kImageGroup = R"(["Wallpaper", "org.kde.image", "General"])";

/// The picture files a wallpapers folder may hold beside its packages (the
/// formats Plasma's image wallpaper shows), by their ending, in lower case.
constexpr std::string_view kPictureEndings[] = {".png",  ".jpg", ".jpeg", ".svg", ".svgz",
                                                ".webp", ".bmp", ".avif", ".jxl"};

// Matches endings without regard to case, so "Sunset.JPG" counts as ".jpg". The name must be
// longer than the ending, so a file named only ".png" is not a picture.
bool is_picture_name(std::string_view name) {
  for (std::string_view ending : kPictureEndings) {
    if (name.size() > ending.size() && iequals(name.substr(name.size() - ending.size()), ending)) {
      return true;
    }
  }
  return false;
}

/// Runs `script` in the shell; what it printed.
std::string evaluate(const std::string& script) {
  // A reply that is not text becomes "", the same as a script that printed nothing.
  const Json reply = desktop::desktop_bus().call_object(
      {kShell, kShellPath, kShellInterface, "evaluateScript", {{"s", script}}},
      dbus::BusType::Session);
  return reply.is_string() ? reply.get<std::string>() : "";
}

/// What a counting script printed, as a count.
int count_of(const std::string& printed) {
  // The printed text goes into the error unchanged, so a script error from the shell shows in the
  // message. For example, "3" gives 3, and a negative number is rejected.
  std::optional<long long> count = integer_value(Json(printed));
  if (!count || *count < 0) {
    throw KdeProgramFailed("plasmashell answered the script with: " + printed);
  }
  return static_cast<int>(*count);
}

/// A wallpaper's identity: its local path without a trailing "/".
std::string same_form(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Stripping stops at one character, so "/" stays "/". "/usr/share/wallpapers/Next//" becomes
  // "/usr/share/wallpapers/Next", which is how kde_wallpaper_list names it.
  return path;
}

/// Sets every desktop's image wallpaper to `url`; fails when the shell has
/// no desktop.
void set_image(const std::string& url) {
  // For each desktop, the script switches to the image plugin, selects the image group, writes
  // Image and counts one; the printed total is the number of desktops changed.
  const int desktops =
      count_of(evaluate("var url = " + js_string_literal(url) +
                        "; var n = 0; var ds = desktops();"
                        " for (var i = 0; i < ds.length; ++i) { var d = ds[i];"
                        " d.wallpaperPlugin = \"org.kde.image\"; d.currentConfigGroup = " +
                        kImageGroup + "; d.writeConfig(\"Image\", url); ++n; } print(n);"));
  // With no desktop the script changes nothing yet prints "0", so zero is treated as failure
  // rather than success.
  if (desktops == 0) throw KdeProgramFailed("plasmashell has no desktop");
}

}  // namespace

bool plasma_shell_present() {
  // The bus is asked only when on_kde() holds.
  return on_kde() && desktop::desktop_bus().name_owned(kShell, dbus::BusType::Session);
}

std::string js_string_literal(const std::string& text) {
  return to_json_text(Json(text), JsonLayout::Compact, JsonChars::Escaped);
}

// XDG folders are read in their given order. A name found in two folders appears once for each.
std::vector<std::string> kde_wallpaper_list() {
  std::vector<std::string> wallpapers;
  for (const std::string& data : xdg_data_folders()) {
    const std::string folder = data + "/wallpapers";
    UniqueFd fd(open_folder(folder));
    // A missing or unreadable wallpapers folder is skipped, not an error.
    if (fd.get() < 0) continue;
    std::vector<std::string> found;
    for_each_entry(fd.get(), [&](std::string_view name, unsigned char type) {
      const std::string path = folder + "/" + std::string(name);
      // A folder counts only with a metadata file inside; a plain subfolder of pictures is left
      // out.
      const bool package =
          entry_is_folder(fd.get(), name.data(), type) &&
          (is_regular_file(path + "/metadata.json") || is_regular_file(path + "/metadata.desktop"));
      const bool picture = is_picture_name(name) && entry_is_regular(fd.get(), name.data(), type);
      if (package || picture) found.push_back(path);
    });
    // Sorting is per folder, so every entry from an earlier XDG folder comes before the entries of
    // a later one, whatever their names.
    std::sort(found.begin(), found.end());
    wallpapers.insert(wallpapers.end(), found.begin(), found.end());
  }
  return wallpapers;
}

std::string plasma_set_wallpaper(const std::string& path) {
  // The shell reads the file from its own working folder.
  set_image(file_uri(absolute_path(path)));
  control_log().info("成功设置壁纸: " + path);
  return "成功设置壁纸: " + path;
}

std::string plasma_next_wallpaper() {
  const std::vector<std::string> wallpapers = kde_wallpaper_list();
  // An empty list goes to fail_logged before any script runs, so the shell is not asked.
  if (wallpapers.empty()) fail_logged(ErrorKind::OperationFailed, "获取壁纸列表或主屏幕失败");
  // Only the first desktop's Image is read. With no desktop, nothing is printed and current stays
  // "".
  const std::string current = evaluate(
      std::string("var ds = desktops(); if (ds.length) { var d = ds[0]; d.currentConfigGroup = ") +
      kImageGroup + "; print(d.readConfig(\"Image\")); }");
  std::vector<std::string> ids;
  for (const std::string& w : wallpapers) ids.push_back(same_form(w));
  // path_of_uri turns the stored file URI back into a path, and both sides pass through same_form,
  // so a trailing "/" on either side does not break the match.
  const std::string now = current.empty() ? "" : same_form(path_of_uri(current));
  set_image(file_uri(wallpapers[next_wallpaper_position(ids, now)]));
  control_log().info("成功切换壁纸");
  return "成功切换壁纸";
}

int plasma_set_folder_sort(int mode) {
  // Only desktops of the two folder-view types are counted and written, so other containments keep
  // their sortMode and a result of 0 means nothing was written.
  return count_of(evaluate(
      "var mode = " + std::to_string(mode) +
      "; var n = 0; var ds = desktops();"
      " for (var i = 0; i < ds.length; ++i) { var d = ds[i];"
      " if (d.type != \"org.kde.plasma.folder\" && d.type != \"org.kde.desktopcontainment\")"
      " continue; d.currentConfigGroup = [\"General\"]; d.writeConfig(\"sortMode\", mode); ++n; }"
      " print(n);"));
}

}  // namespace qelo
