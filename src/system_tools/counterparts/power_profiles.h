// performance_mode_switch's counterpart: power-profiles-daemon on the
// system bus, where the K desktop's power service is absent.
//
// find_power_profiles() asks the bus and answers "none" rather than fail.
// The others raise ServiceCallFailed "{error name}: {text}" for a D-Bus
// failure and TypeMismatch for a reply of the wrong shape; the operation
// wraps both in its own words. Not thread-safe: used from the tool worker,
// as the bus is (desktop/desktop_bus.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelo {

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

}  // namespace qelo
