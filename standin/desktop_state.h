// The simulated desktop's state: what the stand-in services remember
// between calls (wallpapers, theme, font size, monitors, adapters, Wi-Fi
// devices, power mode, calendar events, the music player, ...).
//
// Plain data with a JSON form: State() of the control interface and the
// status command show it, SetState() patches it (an RFC 7386 merge patch
// of that JSON form). Not thread-safe; the stand-in has one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json_text.h"

namespace qelo::standin {

struct Monitor {
  std::string name;
  double brightness = 1.0;  ///< 0..1
  std::string wallpaper;    ///< what SetMonitorBackground last set
};

struct BluetoothAdapter {
  std::string path;
  std::string name;
  bool powered = true;
};

struct BluetoothDevice {
  std::string path;
  std::string name;
  bool paired = false;
};

struct NetworkDevice {
  std::string path;
  std::string interface;
  bool enabled = true;
};

struct CalendarEvent {
  std::int64_t id = 0;
  nlohmann::json data;  ///< the event object as the caller sent it
};

struct Track {
  std::string title;
  std::string artist;
  std::int64_t length_us = 0;
};

struct DesktopState {
  std::string version;                        ///< the generation's version text
  std::vector<std::string> wallpapers;        ///< ids of the wallpaper list, in order
  std::string global_theme;                   ///< "GlobalTheme", e.g. "tarvik.light"
  std::map<std::string, std::string> themes;  ///< other appearance types ("gtk", "icon", ...)
  double font_size = 10.5;                    ///< point size
  std::vector<Monitor> monitors;
  std::string primary;
  int display_mode = 2;  ///< 1 copy, 2 extend, 3 single
  bool supports_color_temperature = true;
  int cct_method = 0;                       ///< 0 off, 1 auto, 2 manual
  int color_temperature = 6500;             ///< kelvin
  int dock_mode = 0;                        ///< 0 fashion, 1 efficient
  std::map<std::string, bool> system_info;  ///< SetSystemInfo keys ("0": do-not-disturb)
  std::vector<BluetoothAdapter> adapters;
  std::vector<BluetoothDevice> bluetooth_devices;
  std::vector<NetworkDevice> wired;
  std::vector<NetworkDevice> wireless;
  std::string power_mode = "balance";
  std::string control_center_page;  ///< last page shown, "" when never
  int shutdown_shown = 0;           ///< times the shutdown screen was shown
  std::vector<CalendarEvent> events;
  std::vector<Track> tracks;
  int track = 0;                     ///< index into tracks
  std::string playback = "Stopped";  ///< "Playing", "Paused", "Stopped"
  std::int64_t position_us = 0;
  std::vector<std::string> launched;  ///< desktop files the launchers accepted
};

/// A believable desktop of the generation of `version` (two monitors, four
/// wallpapers, one Bluetooth adapter, one wired and one wireless device,
/// three tracks, ...).
DesktopState initial_state(const std::string& version);

Json state_to_json(const DesktopState& state);

/// Applies `patch` (RFC 7386 merge patch of the JSON form) to `state`.
/// Raises std::invalid_argument when the result does not fit the state's
/// shape; `state` is then unchanged.
void patch_state(DesktopState& state, const Json& patch);

/// The monitor called `name`, or nullptr.
Monitor* find_monitor(DesktopState& state, const std::string& name);

}  // namespace qelo::standin
