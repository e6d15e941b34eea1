#include "system_tools/standard_services.h"

#include <algorithm>

#include "core/args.h"
#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";

constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";

constexpr const char* kBluezAdapter = "org.bluez.Adapter1";
constexpr const char* kBluezDevice = "org.bluez.Device1";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

constexpr dbus::BusType kSession = dbus::BusType::Session;
constexpr dbus::BusType kSystem = dbus::BusType::System;

}  // namespace

std::string find_mpris_player(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> players;
  for (const std::string& name : desktop_bus().list_names(kSession, desktop::BusNames::Owned)) {
    if (name.rfind(kMprisPrefix, 0) == 0) players.push_back(name);
  }
  if (players.empty()) return "";
  std::sort(players.begin(), players.end());
  for (const std::string& player : players) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    try {
      const int wait = std::min(kPlayerProbeTimeoutMs, desktop::timeout_until(deadline));
      if (desktop_bus().object_property(player, kMprisPath, kMprisPlayer, "PlaybackStatus",
                                        kSession, wait) == "Playing") {
        return player;
      }
    } catch (const ToolError&) {
      // A player that does not answer is not the one playing.
    }
  }
  return players.front();
}

void call_mpris_player(const std::string& player, const std::string& method,
                       const std::vector<dbus::TypedValue>& args,
                       std::chrono::steady_clock::time_point deadline) {
  desktop::ObjectCall call{player, kMprisPath, kMprisPlayer, method, args};
  call.timeout_ms = desktop::timeout_until(deadline);
  desktop_bus().call_object(call, kSession);
}

std::optional<PowerProfilesService> find_power_profiles() {
  static const PowerProfilesService kDaemons[] = {
      {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
       "org.freedesktop.UPower.PowerProfiles"},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
  };
  for (const PowerProfilesService& daemon : kDaemons) {
    if (desktop_bus().name_owned(daemon.service, kSystem)) return daemon;
  }
  return std::nullopt;
}

std::string profile_of_mode(const std::string& mode) {
  if (mode == "balance") return "balanced";
  if (mode == "powersave") return "power-saver";
  return mode;
}

std::string mode_of_profile(const std::string& profile) {
  if (profile == "balanced") return "balance";
  if (profile == "power-saver") return "powersave";
  return profile;
}

PowerProfilesState power_profiles_state(const PowerProfilesService& daemon) {
  const Json all =
      desktop_bus().object_properties(daemon.service, daemon.path, daemon.interface, kSystem);
  const Json active = all.is_object() ? all.value("ActiveProfile", Json()) : Json();
  if (!active.is_string()) throw TypeMismatch("ActiveProfile is not a text: " + to_json_text(active));
  const Json list = all.value("Profiles", Json());
  if (!list.is_array()) throw TypeMismatch("Profiles is not a list: " + to_json_text(list));
  PowerProfilesState state{active.get<std::string>(), {}};
  for (const Json& entry : list) {
    auto name = entry.is_object() ? entry.find("Profile") : entry.end();
    if (entry.is_object() && name != entry.end() && name->is_string()) {
      state.profiles.push_back(name->get<std::string>());
    }
  }
  return state;
}

void set_active_power_profile(const PowerProfilesService& daemon, const std::string& profile) {
  desktop_bus().set_object_property(daemon.service, daemon.path, daemon.interface, "ActiveProfile",
                                    "s", profile, kSystem);
}

bool network_manager_present() { return desktop_bus().name_owned(kNetworkManager, kSystem); }

bool wireless_hardware_enabled() {
  return expect_bool(desktop_bus().object_property(kNetworkManager, kNetworkManagerPath,
                                                   kNetworkManager, "WirelessHardwareEnabled",
                                                   kSystem),
                     "WirelessHardwareEnabled");
}

void set_wireless_enabled(bool on) {
  desktop_bus().set_object_property(kNetworkManager, kNetworkManagerPath, kNetworkManager,
                                    "WirelessEnabled", "b", on, kSystem);
}

bool bluez_present() { return desktop_bus().name_owned(kBluez, kSystem); }

BluezObjects bluez_objects() {
  Json objects =
      desktop_bus().call_object({kBluez, "/", kObjectManager, "GetManagedObjects", {}}, kSystem);
  if (!objects.is_object()) {
    throw TypeMismatch("BlueZ's objects are not a map: " + to_json_text(objects));
  }
  BluezObjects found;
  for (const auto& [path, interfaces] : objects.items()) {
    if (!interfaces.is_object()) continue;
    if (interfaces.contains(kBluezAdapter)) found.adapters.push_back(path);
    auto device = interfaces.find(kBluezDevice);
    if (device == interfaces.end() || !device->is_object()) continue;
    const Json paired = device->value("Paired", Json(false));
    const Json adapter = device->value("Adapter", Json(""));
    if (paired == false && adapter.is_string() && !adapter.get<std::string>().empty()) {
      found.unpaired_devices.emplace_back(adapter.get<std::string>(), path);
    }
  }
  return found;
}

void set_adapter_powered(const std::string& adapter, bool on) {
  desktop_bus().set_object_property(kBluez, adapter, kBluezAdapter, "Powered", "b", on, kSystem);
}

void remove_bluez_device(const std::string& adapter, const std::string& device) {
  desktop_bus().call_object({kBluez, adapter, kBluezAdapter, "RemoveDevice", {{"o", device}}},
                            kSystem);
}

}  // namespace qelo
