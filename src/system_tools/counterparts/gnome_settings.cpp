/*
 * Carries out the GNOME tool counterparts by reading and writing GSettings keys through the
 * desktop binding. The gnome_offers_* probes check the desktop first and then the key; each setter
 * writes its keys and returns the success text it logs. For wallpapers, gnome_wallpaper_list reads
 * the background-properties XML files of each data folder and filenames_in pulls the picture paths
 * out of them. gnome_next_wallpaper then picks the entry after the current picture-uri and writes
 * it through set_pictures to the light key, and to the dark key where the schema has one.
 */
#include "system_tools/counterparts/gnome_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/percent_escapes.h"
#include "core/tool_error.h"
#include "core/utf8.h"
#include "desktop/desktop_route.h"
#include "desktop/gnome_settings.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/unique_fd.h"
#include "platform/xdg_dirs.h"
#include "system_tools/appearance_rules.h"
#include "system_tools/control_log.h"

namespace qelo {

using namespace desktop;

namespace {

constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kBackground = "org.gnome.desktop.background";
constexpr const char* kNotifications = "org.gnome.desktop.notifications";
constexpr const char* kColor = "org.gnome.settings-daemon.plugins.color";
// The texts between <filename> and </filename> in `xml`.
std::vector<std::string> filenames_in(const std::string& xml) {
  static const std::string open = "<filename>", close = "</filename>";
  std::vector<std::string> names;
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    size_t end = xml.find(close, at);
    if (end == std::string::npos) break;
    std::string name = xml.substr(at, end - at);
    name.erase(0, name.find_first_not_of(" \t\r\n"));
    name.erase(name.find_last_not_of(" \t\r\n") + 1);
    if (!name.empty()) names.push_back(name);
    // The next search starts from the closing tag, so the following opening tag is found after it.
    at = end;
  }
  return names;
}

// Reads at most kMaxWallpaperListBytes; any read failure gives an empty text, so an unreadable
// list adds no wallpapers. A file cut at the limit yields only the entries wholly inside the part
// read.
std::string read_head(const std::string& path) {
  std::string text;
  bool more = false;
  if (read_file_prefix(path, text, kMaxWallpaperListBytes, more) != 0) text.clear();
  return text;
}

// Sets both pictures (the dark one where the schema has it) to `path`.
void set_pictures(const std::string& path) {
  // Throws before any key is written, so a bad path changes neither picture.
  if (!is_utf8(path)) throw OperationFailed("the wallpaper path is not valid UTF-8");
  // A file URI names an absolute path: a relative one is the server's
  // working folder's, as every path from the assistant is.
  const std::string uri = file_uri(absolute_path(path));
  gsettings_set_string(kBackground, "picture-uri", uri);
  // The dark key is written only where the schema has it.
  if (gsettings_has_key(kBackground, "picture-uri-dark")) {
    gsettings_set_string(kBackground, "picture-uri-dark", uri);
  }
}

}  // namespace

bool on_gnome() { return current_desktop() == "GNOME"; }

// The desktop is asked before the settings: GNOME's schemas may be
// installed under any desktop, where writing them would change nothing.
bool gnome_offers_theme() { return on_gnome() && gsettings_has_key(kInterface, "color-scheme"); }
bool gnome_offers_font_scaling() {
  return on_gnome() && gsettings_has_key(kInterface, "text-scaling-factor");
}
bool gnome_offers_wallpaper() {
  return on_gnome() && gsettings_has_key(kBackground, "picture-uri");
}
bool gnome_offers_banners() {
  return on_gnome() && gsettings_has_key(kNotifications, "show-banners");
}
bool gnome_offers_night_light() {
  return on_gnome() && gsettings_has_key(kColor, "night-light-enabled");
}

std::string gnome_switch_theme(bool dark) {
  gsettings_set_string(kInterface, "color-scheme", dark ? "prefer-dark" : "default");
  if (gsettings_has_key(kInterface, "gtk-theme")) {
    gsettings_set_string(kInterface, "gtk-theme", dark ? "Adwaita-dark" : "Adwaita");
  }
  const std::string text = std::string("成功切换主题为: ") + (dark ? "深色" : "浅色");
  control_log().info(text);
  return text;
}

std::string gnome_set_font_size(double size, const std::string& shown) {
  // Example: size 14 gives a factor of 14 / 11, about 1.27.
  gsettings_set_double(kInterface, "text-scaling-factor", size / kGnomeBaseFontSize);
  control_log().info("成功设置系统字体大小为: " + shown);
  return "成功设置系统字体大小为: " + shown;
}

std::string gnome_font_size() {
  const double factor = gsettings_get_double(kInterface, "text-scaling-factor");
  // The factor times the base size is rounded to the nearest whole number: a factor of 1.25 gives
  // 13.75, reported as 14.
  const std::string answer = std::to_string(std::lround(factor * kGnomeBaseFontSize));
  control_log().info("当前系统字体大小为: " + answer);
  return "当前系统字体大小为: " + answer;
}

std::string gnome_set_wallpaper(const std::string& path) {
  set_pictures(path);
  control_log().info("成功设置壁纸: " + path);
  return "成功设置壁纸: " + path;
}

std::vector<std::string> gnome_wallpaper_list() {
  std::vector<std::string> wallpapers;
  for (const std::string& folder : xdg_data_folders()) {
    const std::string lists = folder + "/gnome-background-properties";
    // A missing or unopenable folder gives a negative descriptor and is skipped.
    UniqueFd fd(open_folder(lists));
    if (fd.get() < 0) continue;  // no list there
    std::vector<std::string> files;
    for_each_entry(fd.get(), [&](std::string_view name, unsigned char) {
      // Only names longer than ".xml" that end in it are taken. They are sorted so that the order
      // does not depend on the order of the folder listing.
      if (name.size() > 4 && name.ends_with(".xml")) files.emplace_back(name);
    });
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      for (std::string& picture : filenames_in(read_head(lists + "/" + file))) {
        wallpapers.push_back(std::move(picture));
      }
    }
  }
  return wallpapers;
}

std::string gnome_next_wallpaper() {
  const std::vector<std::string> wallpapers = gnome_wallpaper_list();
  if (wallpapers.empty()) {
    fail_logged(ErrorKind::OperationFailed, "获取壁纸列表或主屏幕失败");
  }
  // The current picture is turned into a path so it can be matched against the list's paths;
  // next_wallpaper_position picks the index used.
  const std::string current = path_of_uri(gsettings_get_string(kBackground, "picture-uri"));
  const std::string& next = wallpapers[next_wallpaper_position(wallpapers, current)];
  set_pictures(next);
  control_log().info("成功切换壁纸");
  return "成功切换壁纸";
}

std::string gnome_do_not_disturb(bool on) {
  // Do-not-disturb is the inverse of show-banners.
  gsettings_set_bool(kNotifications, "show-banners", !on);
  const std::string text = on ? "成功开启勿扰模式" : "成功关闭勿扰模式";
  control_log().info(text);
  return text;
}

std::string gnome_night_light(bool on) {
  // The temperature is written before night light is enabled, and only when turning on and the
  // schema has that key; turning off leaves it unchanged.
  if (on && gsettings_has_key(kColor, "night-light-temperature")) {
    gsettings_set_uint(kColor, "night-light-temperature", kGnomeNightLightKelvin);
  }
  gsettings_set_bool(kColor, "night-light-enabled", on);
  const std::string text = on ? "护眼模式已启用" : "护眼模式已禁用";
  control_log().info(text);
  return text;
}

}  // namespace qelo
