/*
 * Parses the listing of `xrandr --listactivemonitors` into output names, one per monitor in
 * listing order. It then builds the list of backdrop image properties. The channel's existing
 * "/last-image" properties come first. After them come the properties made for each output on each
 * workspace, with duplicates dropped and first-seen order kept.
 */
#include "system_tools/counterparts/xfce_backdrop.h"

#include <algorithm>
#include <sstream>

namespace qelo {

std::vector<std::string> active_monitor_outputs(std::string_view listing) {
  std::vector<std::string> outputs;
  std::istringstream lines{std::string(listing)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, name, geometry, first_output;
    // The "Monitors: 2" header has no third field, so reading the geometry fails and the header is
    // skipped; error text such as "Can't open display :9" is skipped because its first word does
    // not end in ':'.
    if (!(fields >> index >> name >> geometry) || index.empty() || index.back() != ':') continue;
    // Only the first output after the geometry is kept: "HDMI-1 DP-2" gives "HDMI-1".
    if (fields >> first_output) {
      outputs.push_back(first_output);
    } else {
      // A monitor with no output keeps its own name without the leading "+" and "*" flags
      // ("+*eDP-1" gives "eDP-1"); a name made only of flags becomes empty and is skipped.
      name.erase(0, name.find_first_not_of("+*"));
      if (!name.empty()) outputs.push_back(name);
    }
  }
  return outputs;
}

std::vector<std::string> backdrop_image_properties(const std::vector<std::string>& existing,
                                                   const std::vector<std::string>& outputs,
                                                   int workspaces) {
  static const std::string ending = "/last-image";
  std::vector<std::string> properties;
  auto add = [&](const std::string& property) {
    if (std::find(properties.begin(), properties.end(), property) == properties.end())
      properties.push_back(property);
  };
  for (const std::string& property : existing) {
    // The size check drops the bare "/last-image", which has no monitor or workspace before the
    // ending.
    if (property.size() > ending.size() && property.ends_with(ending)) add(property);
  }
  for (const std::string& output : outputs) {
    // The count is clamped to 1..kXfceMaxWorkspaces, so 0 still gives workspace0 and 1000 gives 32
    // workspaces.
    for (int n = 0; n < std::clamp(workspaces, 1, kXfceMaxWorkspaces); ++n) {
      add("/backdrop/screen0/monitor" + output + "/workspace" + std::to_string(n) + ending);
    }
  }
  return properties;
}

}  // namespace qelo
