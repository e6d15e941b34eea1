#include "desktop_state.h"

#include <stdexcept>

#include "core/json_text.h"

namespace qelo::standin {

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Monitor, name, brightness, wallpaper)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(BluetoothAdapter, path, name, powered)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(BluetoothDevice, path, name, paired)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NetworkDevice, path, interface, enabled)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(CalendarEvent, id, data)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Track, title, artist, length_us)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DesktopState, version, wallpapers, global_theme,
                                                themes, font_size, monitors, primary, display_mode,
                                                supports_color_temperature, cct_method,
                                                color_temperature, dock_mode, system_info, adapters,
                                                bluetooth_devices, wired, wireless, power_mode,
                                                control_center_page, shutdown_shown, events, tracks,
                                                track, playback, position_us, launched)

DesktopState initial_state(const std::string& version) {
  const std::string folder = "file:///usr/share/wallpapers/tarvik/";
  DesktopState s;
  s.version = version;
  s.wallpapers = {folder + "aurora.jpg", folder + "lakeside.jpg", folder + "mountains.jpg",
                  folder + "city-night.jpg"};
  s.global_theme = "tarvik.light";
  s.themes = {{"gtk", "tarvik"}, {"icon", "tarvik"}, {"cursor", "tarvik"}};
  s.monitors = {{"eDP-1", 0.8, s.wallpapers[0]}, {"HDMI-1", 0.65, s.wallpapers[2]}};
  s.primary = "eDP-1";
  s.system_info = {{"0", false}};
  s.adapters = {{"/org/bluez/hci0", "tarvik-pc", true}};
  s.bluetooth_devices = {{"/org/bluez/hci0/dev_3C_4D_5E_6F_70_81", "耳机 Pro", true},
                         {"/org/bluez/hci0/dev_A1_B2_C3_D4_E5_F6", "Unknown device", false}};
  s.wired = {{"/org/freedesktop/NetworkManager/Devices/2", "enp3s0", true}};
  s.wireless = {{"/org/freedesktop/NetworkManager/Devices/3", "wlp2s0", true}};
  s.tracks = {{"晴天", "周杰伦", 269000000},
              {"Clair de Lune", "Claude Debussy", 302000000},
              {"Take Five", "The Dave Brubeck Quartet", 324000000}};
  return s;
}

// The type macros of nlohmann 3.11.2 serve nlohmann::json only; the state
// crosses to the ordered form (Json) through its text.
Json state_to_json(const DesktopState& state) { return Json::parse(nlohmann::json(state).dump()); }

void patch_state(DesktopState& state, const Json& patch) {
  Json merged = state_to_json(state);
  merged.merge_patch(patch);
  try {
    DesktopState next = nlohmann::json::parse(merged.dump()).get<DesktopState>();
    state = std::move(next);
  } catch (const Json::exception& e) {
    throw std::invalid_argument(std::string("state does not fit: ") + e.what());
  }
}

Monitor* find_monitor(DesktopState& state, const std::string& name) {
  for (auto& m : state.monitors)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace qelo::standin
