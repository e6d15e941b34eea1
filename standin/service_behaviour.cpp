#include "service_behaviour.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"

namespace qelo::standin {
namespace {

[[noreturn]] void refuse(const std::string& text) {
  throw dbus::MethodError(dbus::kInvalidArgs, text);
}

[[noreturn]] void unknown_member(std::string_view role, std::string_view member) {
  throw dbus::MethodError(dbus::kUnknownMethod,
                          "Unknown method " + std::string(member) + " of " + std::string(role));
}

Json none() { return Json::array(); }
Json one(Json value) { return Json::array({std::move(value)}); }

std::string compact(const Json& value) { return to_json_text(value, JsonLayout::Compact); }

Monitor& monitor_named(DesktopState& s, const std::string& name) {
  Monitor* m = find_monitor(s, name);
  if (!m) refuse("invalid monitor name: " + name);
  return *m;
}

Json devices_json(const DesktopState& s) {
  auto list = [](const std::vector<NetworkDevice>& devices) {
    Json out = Json::array();
    for (const auto& d : devices)
      out.push_back({{"Path", d.path},
                     {"Interface", d.interface},
                     {"Enabled", d.enabled},
                     {"State", d.enabled ? 100 : 20}});
    return out;
  };
  return {{"wired", list(s.wired)}, {"wireless", list(s.wireless)}};
}

Json appearance(DesktopState& s, std::string_view member, const Json& a) {
  if (member == "List") {
    const std::string type = a[0];
    if (type != "background")
      return one(type == "gtk" || type == "icon" || type == "cursor"
                     ? compact(Json::array({{{"Id", s.themes[type]}, {"Deletable", false}}}))
                     : std::string("[]"));
    Json list = Json::array();
    for (const auto& id : s.wallpapers) list.push_back({{"Id", id}, {"Deletable", false}});
    return one(compact(list));
  }
  if (member == "SetMonitorBackground") {
    const std::string wallpaper = a[1];
    if (wallpaper.empty()) refuse("empty wallpaper");
    monitor_named(s, a[0]).wallpaper = wallpaper;
    return none();
  }
  if (member == "Set") {
    const std::string type = a[0], value = a[1];
    if (value.empty()) refuse("empty value for " + type);
    if (type == "GlobalTheme")
      s.global_theme = value;
    else if (type == "gtk" || type == "icon" || type == "cursor" || type == "background" ||
             type == "standardfont" || type == "monospacefont")
      s.themes[type] = value;
    else
      refuse("invalid type: " + type);
    return none();
  }
  unknown_member("APPEARANCE", member);
}

Json display(DesktopState& s, std::string_view member, const Json& a) {
  if (member == "ListOutputNames") {
    Json names = Json::array();
    for (const auto& m : s.monitors) names.push_back(m.name);
    return one(names);
  }
  if (member == "SwitchMode") {
    const int mode = a[0];
    const std::string name = a[1];
    if (mode < 1 || mode > 3) refuse("invalid mode: " + std::to_string(mode));
    if (s.monitors.size() < 2 && mode != 3) refuse("only one monitor");
    monitor_named(s, name);
    s.display_mode = mode;
    if (mode == 3) s.primary = name;
    return none();
  }
  if (member == "SupportSetColorTemperature") return one(s.supports_color_temperature);
  if (member == "SetMethodAdjustCCT") {
    const int method = a[0];
    if (method < 0 || method > 2) refuse("invalid method: " + std::to_string(method));
    s.cct_method = method;
    return none();
  }
  if (member == "SetColorTemperature") {
    const int kelvin = a[0];
    if (kelvin < 1000 || kelvin > 25000)
      refuse("invalid color temperature: " + std::to_string(kelvin));
    s.color_temperature = kelvin;
    return none();
  }
  if (member == "SetAndSaveBrightness") {
    const double value = a[1];
    if (!(value >= 0.0 && value <= 1.0)) refuse("brightness out of range: " + real_text(value));
    monitor_named(s, a[0]).brightness = value;
    return none();
  }
  unknown_member("DISPLAY", member);
}

Json bluetooth(DesktopState& s, std::string_view member, const Json& a) {
  if (member == "GetAdapters") {
    Json list = Json::array();
    for (const auto& ad : s.adapters)
      list.push_back({{"Path", ad.path},
                      {"Name", ad.name},
                      {"Alias", ad.name},
                      {"Powered", ad.powered},
                      {"Discovering", false},
                      {"Discoverable", false}});
    return one(compact(list));
  }
  if (member == "GetDevices") {
    const std::string adapter = a[0];
    Json list = Json::array();
    for (const auto& d : s.bluetooth_devices)
      if (d.path.rfind(adapter + "/", 0) == 0)
        list.push_back({{"Path", d.path}, {"Name", d.name}, {"Paired", d.paired}});
    return one(compact(list));
  }
  if (member == "SetAdapterPowered") {
    const std::string path = a[0];
    for (auto& ad : s.adapters) {
      if (ad.path == path) {
        ad.powered = a[1];
        return none();
      }
    }
    refuse("adapter not found: " + path);
  }
  if (member == "ClearUnpairedDevice") {
    auto& d = s.bluetooth_devices;
    d.erase(std::remove_if(d.begin(), d.end(), [](const auto& x) { return !x.paired; }), d.end());
    return none();
  }
  unknown_member("BLUETOOTH", member);
}

Json network(DesktopState& s, std::string_view member, const Json& a) {
  if (member == "EnableDevice") {
    const std::string path = a[0];
    for (auto* list : {&s.wired, &s.wireless}) {
      for (auto& d : *list) {
        if (d.path == path) {
          d.enabled = a[1];
          return none();
        }
      }
    }
    refuse("device not found: " + path);
  }
  unknown_member("NETWORK", member);
}

Json calendar(DesktopState& s, std::string_view member, const Json& a) {
  if (member != "invoke") unknown_member("CALENDAR", member);
  const std::string action = a[0], data = a[1];
  if (action == "CREATE") {
    nlohmann::json event = nlohmann::json::parse(data, nullptr, false);
    if (!event.is_object() || !event.contains("Title") || !event.contains("Start") ||
        !event.contains("End"))
      refuse("invalid event: " + data);
    std::int64_t id = s.events.empty() ? 1 : s.events.back().id + 1;
    s.events.push_back({id, event});
    return one(std::to_string(id));
  }
  if (action == "QUERY") {
    Json list = Json::array();
    for (const auto& e : s.events) {
      Json item = Json::parse(e.data.dump());
      item["ID"] = e.id;
      list.push_back(item);
    }
    return one(to_json_text(list, JsonLayout::Compact, JsonChars::Escaped));
  }
  refuse("unknown action: " + action);
}

Json music(DesktopState& s, std::string_view member, const Json& a) {
  auto length = [&] { return s.tracks.empty() ? 0 : s.tracks[s.track].length_us; };
  auto skip = [&](int by) {
    if (s.tracks.empty()) return;
    const int n = static_cast<int>(s.tracks.size());
    s.track = ((s.track + by) % n + n) % n;
    s.position_us = 0;
  };
  if (member == "Play")
    s.playback = "Playing";
  else if (member == "Pause") {
    if (s.playback == "Playing") s.playback = "Paused";
  } else if (member == "PlayPause")
    s.playback = s.playback == "Playing" ? "Paused" : "Playing";
  else if (member == "Stop") {
    s.playback = "Stopped";
    s.position_us = 0;
  } else if (member == "Next")
    skip(1);
  else if (member == "Previous")
    skip(-1);
  else if (member == "Seek") {
    // MPRIS counts the offset in microseconds; seeking past the end goes
    // on to the next track, before the start to the track's start.
    const std::int64_t to = s.position_us + a[0].get<std::int64_t>();
    if (to >= length())
      skip(1);
    else
      s.position_us = std::max<std::int64_t>(0, to);
  } else {
    unknown_member("MUSIC", member);
  }
  return none();
}

Json launcher(DesktopState& s, std::string_view member, const Json& a) {
  if (member != "Launch" && member != "LaunchApplication" && member != "Start")
    unknown_member("LAUNCHER", member);
  const std::string file = a[0];
  if (file.empty()) refuse("empty desktop file");
  s.launched.push_back(file);
  return one(true);
}

}  // namespace

Json call_method(DesktopState& s, std::string_view role, std::string_view member, const Json& a) {
  if (role == "APPEARANCE") return appearance(s, member, a);
  if (role == "DISPLAY") return display(s, member, a);
  if (role == "BLUETOOTH") return bluetooth(s, member, a);
  if (role == "NETWORK") return network(s, member, a);
  if (role == "CALENDAR") return calendar(s, member, a);
  if (role == "MUSIC") return music(s, member, a);
  if (role == "LAUNCHER") return launcher(s, member, a);
  if (role == "WM") {
    if (member == "GetCurrentWorkspaceBackgroundForMonitor") {
      Monitor* m = find_monitor(s, a[0]);
      return one(m ? m->wallpaper : std::string());
    }
    if (member == "SetCurrentWorkspaceBackgroundForMonitor") {
      monitor_named(s, a[0]).wallpaper = a[1];
      return none();
    }
  }
  if (role == "POWER" && member == "SetMode") {
    const std::string mode = a[0];
    if (mode != "performance" && mode != "balance" && mode != "powersave")
      refuse("unsupported mode: " + mode);
    s.power_mode = mode;
    return none();
  }
  if (role == "NOTIFICATION") {
    if (member == "SetSystemInfo") {
      s.system_info[std::to_string(a[0].get<int>())] = a[1];
      return none();
    }
    if (member == "GetSystemInfo") {
      auto it = s.system_info.find(std::to_string(a[0].get<int>()));
      return one(it != s.system_info.end() && it->second);
    }
  }
  if (role == "CTR_CENTER") {
    if (member == "Show") {
      if (s.control_center_page.empty()) s.control_center_page = "(main)";
      return none();
    }
    if (member == "ShowModule" || member == "ShowPage") {
      std::string page;
      for (const auto& part : a) page += (page.empty() ? "" : "/") + part.get<std::string>();
      if (page.empty()) refuse("empty page");
      s.control_center_page = page;
      return none();
    }
  }
  if (role == "SHUTDOWN" && member == "Show") {
    ++s.shutdown_shown;
    return none();
  }
  if (role == "MPRIS_ROOT" && (member == "Raise" || member == "Quit")) return none();
  unknown_member(role, member);
}

Json get_property(const DesktopState& s, std::string_view role, std::string_view name) {
  if (role == "APPEARANCE") {
    if (name == "GlobalTheme") return s.global_theme;
    if (name == "FontSize") return s.font_size;
  }
  if (role == "DISPLAY") {
    if (name == "Primary") return s.primary;
    if (name == "DisplayMode") return s.display_mode;
    if (name == "Brightness") {
      Json map = Json::object();
      for (const auto& m : s.monitors) map[m.name] = m.brightness;
      return map;
    }
    if (name == "ColorTemperatureMode") return s.cct_method;
    if (name == "ColorTemperatureManual") return s.color_temperature;
  }
  if (role == "DOCK" && name == "DisplayMode") return s.dock_mode;
  if (role == "NETWORK" && name == "Devices") return compact(devices_json(s));
  if (role == "POWER" && name == "Mode") return s.power_mode;
  if (role == "MUSIC") {
    if (name == "PlaybackStatus") return s.playback;
    if (name == "Position") return s.position_us;
    if (name == "Volume") return 0.7;
    if (name == "CanControl" || name == "CanPlay" || name == "CanPause" || name == "CanSeek")
      return true;
    if (name == "CanGoNext" || name == "CanGoPrevious") return s.tracks.size() > 1;
  }
  if (role == "MPRIS_ROOT") {
    if (name == "Identity") return "Tarvik Music";
    if (name == "DesktopEntry") return "tarvik-music";
    if (name == "CanQuit" || name == "CanRaise") return true;
  }
  throw dbus::MethodError(dbus::kInvalidArgs, "No such property '" + std::string(name) + "'");
}

void put_property(DesktopState& s, std::string_view role, std::string_view name, const Json& v) {
  if (role == "APPEARANCE" && name == "FontSize") {
    const double size = v;
    if (!(size > 0 && size <= 72)) refuse("font size out of range: " + real_text(size));
    s.font_size = size;
  } else if (role == "APPEARANCE" && name == "GlobalTheme") {
    s.global_theme = v;
  } else if (role == "DOCK" && name == "DisplayMode") {
    const int mode = v;
    if (mode < 0 || mode > 2) refuse("invalid display mode: " + std::to_string(mode));
    s.dock_mode = mode;
  } else if (role == "DISPLAY" && name == "Primary") {
    s.primary = v;
  } else if (role == "DISPLAY" && name == "DisplayMode") {
    s.display_mode = v;
  } else if (role == "DISPLAY" && name == "Brightness") {
    for (const auto& [monitor, value] : v.items()) monitor_named(s, monitor).brightness = value;
  } else if (role == "POWER" && name == "Mode") {
    s.power_mode = v;
  } else if (role == "NETWORK" && name == "Devices") {
    Json devices = Json::parse(v.get<std::string>(), nullptr, false);
    if (!devices.is_object()) refuse("devices must be a JSON object");
    auto list = [&](const char* kind) {
      std::vector<NetworkDevice> out;
      for (const auto& d : devices.value(kind, Json::array()))
        out.push_back({d.value("Path", ""), d.value("Interface", ""), d.value("Enabled", true)});
      return out;
    };
    s.wired = list("wired");
    s.wireless = list("wireless");
  } else if (role == "MUSIC" && name == "Position") {
    s.position_us = v;
  } else if (role == "MUSIC" && name == "PlaybackStatus") {
    s.playback = v;
  } else if (role == "MUSIC" && name == "Volume") {
    // accepted, not kept
  } else {
    throw dbus::MethodError(dbus::kInvalidArgs, "No such property '" + std::string(name) + "'");
  }
}

}  // namespace qelo::standin
