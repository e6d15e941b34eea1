#include "status_table.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace qelo::standin {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::string on_off(bool on) { return on ? "on" : "off"; }

std::string percent(double fraction) {
  return std::to_string(static_cast<long>(std::nearbyint(fraction * 100))) + "%";
}

std::string clock(std::int64_t us) {
  std::int64_t s = us / 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                static_cast<long long>(s % 60));
  return text;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// wex-dconfig keeps "app<tab>resource<tab>key<tab>value" lines.
std::string dconfig_value(const std::string& dir, const std::string& key, const char* fallback) {
  std::string value = fallback;
  for (const auto& line : lines_of(dir + "/wex-dconfig.state")) {
    auto cut = line.rfind('\t');
    if (cut == std::string::npos) continue;
    auto before = line.rfind('\t', cut - 1);
    if (before != std::string::npos && line.substr(before + 1, cut - before - 1) == key)
      value = line.substr(cut + 1);
  }
  return value;
}

}  // namespace

std::string status_table(const Json& r) {
  Rows rows;
  const std::string version = r.value("version", "");
  const std::string mode_names[] = {"?", "copy", "extend", "single screen"};
  const int mode = r.value("display_mode", 0);
  rows.push_back({"display mode", std::to_string(mode) + " (" +
                                      (mode >= 1 && mode <= 3 ? mode_names[mode] : "?") + ")"});
  const std::string primary = r.value("primary", "");
  bool primary_found = false;
  for (const auto& m : r.value("monitors", Json::array())) {
    const std::string name = m.value("name", "");
    std::string text = name == primary ? "primary, " : "";
    primary_found = primary_found || name == primary;
    text += "brightness " + percent(m.value("brightness", 0.0)) + ", wallpaper " +
            m.value("wallpaper", "");
    rows.push_back({"monitor " + name, text});
  }
  if (!primary_found) rows.push_back({"primary", "\"" + primary + "\" (no such monitor)"});
  const int method = r.value("cct_method", 0);
  rows.push_back({"eye protection",
                  std::string(method == 2 ? "on" : "off") + " (method " + std::to_string(method) +
                      ", " + std::to_string(r.value("color_temperature", 0)) + " K" +
                      (r.value("supports_color_temperature", true) ? "" : ", unsupported") + ")"});
  std::vector<std::string> themes;
  const Json theme_map = r.value("themes", Json::object());
  for (const auto& [type, value] : theme_map.items())
    themes.push_back(type + " " + value.get<std::string>());
  rows.push_back({"theme", r.value("global_theme", "") + " (" + join(themes, ", ") + ")"});
  rows.push_back({"font size", real_text(r.value("font_size", 0.0)) + " pt"});
  const int dock = r.value("dock_mode", 0);
  rows.push_back({"dock", std::to_string(dock) + (dock == 0   ? " (fashion)"
                                                  : dock == 1 ? " (efficient)"
                                                              : "")});
  rows.push_back(
      {"wallpapers", std::to_string(r.value("wallpapers", Json::array()).size()) + " in the list"});
  std::vector<std::string> adapters, devices;
  for (const auto& a : r.value("adapters", Json::array()))
    adapters.push_back(a.value("path", "") + " " + a.value("name", "") + " " +
                       on_off(a.value("powered", false)));
  for (const auto& d : r.value("bluetooth_devices", Json::array()))
    devices.push_back(d.value("name", "") + (d.value("paired", false) ? " (paired)" : ""));
  rows.push_back({"bluetooth", (adapters.empty() ? "no adapter" : join(adapters, "; ")) +
                                   (devices.empty() ? "" : "; devices: " + join(devices, ", "))});
  for (const char* kind : {"wireless", "wired"}) {
    std::vector<std::string> list;
    for (const auto& d : r.value(kind, Json::array()))
      list.push_back(d.value("interface", "") + " " + on_off(d.value("enabled", false)) + " (" +
                     d.value("path", "") + ")");
    rows.push_back({kind == std::string("wireless") ? "wi-fi" : "wired",
                    list.empty() ? "no device" : join(list, "; ")});
  }
  rows.push_back({"power mode", r.value("power_mode", "")});
  const std::string dir = r.value("standin_dir", "");
  bool dnd = r.value("system_info", Json::object()).value("0", false);
  rows.push_back(
      {"do-not-disturb",
       on_off(dnd) + " (notification service); " +
           (dir.empty() ? "" : "wex-dconfig dndMode " + dconfig_value(dir, "dndMode", "false"))});
  if (!dir.empty())
    rows.push_back({"desktop organizer",
                    "wex-dconfig enableOrganizer " + dconfig_value(dir, "enableOrganizer", "0") +
                        ", organizeAction " + dconfig_value(dir, "organizeAction", "0")});
  const std::string page = r.value("control_center_page", "");
  rows.push_back({"control centre", page.empty() ? "closed" : "showing " + page});
  rows.push_back(
      {"shutdown screen", "shown " + std::to_string(r.value("shutdown_shown", 0)) + " times"});
  const Json events = r.value("events", Json::array());
  std::vector<std::string> titles;
  for (const auto& e : events) {
    const Json d = e.value("data", Json::object());
    titles.push_back(d.value("Title", "") + " " + d.value("Start", "") + " - " +
                     d.value("End", ""));
  }
  rows.push_back({"calendar", std::to_string(events.size()) + " events" +
                                  (titles.empty() ? "" : ": " + join(titles, "; "))});
  const Json tracks = r.value("tracks", Json::array());
  const int track = r.value("track", 0);
  std::string music = r.value("playback", "");
  if (track >= 0 && track < static_cast<int>(tracks.size())) {
    const Json& t = tracks[track];
    music += ": " + t.value("title", "") + " - " + t.value("artist", "") + " " +
             clock(r.value("position_us", std::int64_t{0})) + " / " +
             clock(t.value("length_us", std::int64_t{0}));
  }
  rows.push_back({"music", music});
  std::vector<std::string> launched;
  for (const auto& l : r.value("launched", Json::array())) launched.push_back(l.get<std::string>());
  rows.push_back({"launched (D-Bus)", launched.empty() ? "nothing" : join(launched, ", ")});
  if (!dir.empty()) {
    auto am = lines_of(dir + "/wex-am.state");
    rows.push_back({"launched (wex-am)", am.empty() ? "nothing" : join(am, ", ")});
  }
  int owned = 0, total = 0;
  std::vector<std::string> missing;
  for (const auto& s : r.value("services", Json::array())) {
    ++total;
    if (s.value("owned", false))
      ++owned;
    else
      missing.push_back(s.value("name", ""));
  }
  rows.push_back({"services", std::to_string(owned) + " of " + std::to_string(total) +
                                  " names held" +
                                  (missing.empty() ? "" : "; absent: " + join(missing, ", "))});

  size_t width = 0;
  for (const auto& [label, value] : rows) width = std::max(width, label.size());
  std::ostringstream out;
  out << "Stand-in desktop, version \"" << version << "\"\n";
  for (const auto& [label, value] : rows)
    out << "  " << label << std::string(width - label.size() + 2, ' ') << value << "\n";
  return out.str();
}

}  // namespace qelo::standin
