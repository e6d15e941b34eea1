// The standard freedesktop services that stand in for the K desktop's own
// where it is absent (desktop_route.h decides when): an MPRIS player for
// the music, power-profiles-daemon for the power modes, NetworkManager for
// Wi-Fi and BlueZ for Bluetooth.
//
// The finders ask the bus and answer "none" rather than fail. The other
// functions raise ServiceCallFailed "{error name}: {text}" for a D-Bus
// failure and TypeMismatch for a reply of the wrong shape; the operations
// wrap both in their own words. Single-threaded, like the server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dbus/typed_value.h"

namespace qelo {

// --- MPRIS (session bus) ---

/// The prefix of every MPRIS player's bus name.
inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";

/// How long one player may take to tell its PlaybackStatus while the
/// players are compared: one that does not answer in time is not playing.
inline constexpr int kPlayerProbeTimeoutMs = 1000;

/// The player the music tool acts on: among the session bus's names that
/// begin with kMprisPrefix, the first (by name) whose PlaybackStatus is
/// "Playing", else the first by name. "" when no player is there. Each
/// player is asked for at most kPlayerProbeTimeoutMs, and none once
/// `deadline` has passed.
std::string find_mpris_player(std::chrono::steady_clock::time_point deadline);

/// Calls `method` of org.mpris.MediaPlayer2.Player on `player` with `args`
/// (Seek takes int64 microseconds, "x"), waiting for the reply until
/// `deadline` at the latest.
void call_mpris_player(const std::string& player, const std::string& method,
                       const std::vector<dbus::TypedValue>& args,
                       std::chrono::steady_clock::time_point deadline);

// --- power-profiles-daemon (system bus) ---

struct PowerProfilesService {
  std::string service, path, interface;
};

/// The power profiles daemon on the system bus: the newer
/// org.freedesktop.UPower.PowerProfiles name first, then
/// net.hadess.PowerProfiles; nullopt when neither has an owner.
std::optional<PowerProfilesService> find_power_profiles();

/// The daemon's profile for a tool mode ("balance" -> "balanced",
/// "powersave" -> "power-saver", "performance" unchanged) and back; other
/// names unchanged.
std::string profile_of_mode(const std::string& mode);
std::string mode_of_profile(const std::string& profile);

/// The daemon's state, read in one round trip (Properties.GetAll).
struct PowerProfilesState {
  std::string active;                 ///< "ActiveProfile"
  std::vector<std::string> profiles;  ///< the "Profile" of each entry of "Profiles", in order
};
PowerProfilesState power_profiles_state(const PowerProfilesService& daemon);
/// Writes "ActiveProfile".
void set_active_power_profile(const PowerProfilesService& daemon, const std::string& profile);

// --- NetworkManager (system bus) ---

inline constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";

/// True when NetworkManager has an owner on the system bus.
bool network_manager_present();
/// "WirelessHardwareEnabled": false when a hardware switch keeps the radio off.
bool wireless_hardware_enabled();
/// Writes "WirelessEnabled".
void set_wireless_enabled(bool on);

// --- BlueZ (system bus) ---

inline constexpr const char* kBluez = "org.bluez";

/// True when BlueZ has an owner on the system bus.
bool bluez_present();

struct BluezObjects {
  std::vector<std::string> adapters;  ///< paths with org.bluez.Adapter1
  /// (adapter path, device path) of every device that is not paired.
  std::vector<std::pair<std::string, std::string>> unpaired_devices;
};

/// BlueZ's adapters and unpaired devices, from its ObjectManager.
BluezObjects bluez_objects();
/// Writes "Powered" of the adapter at `adapter`.
void set_adapter_powered(const std::string& adapter, bool on);
/// Removes the device at `device` from `adapter` (Adapter1.RemoveDevice).
void remove_bluez_device(const std::string& adapter, const std::string& device);

}  // namespace qelo
