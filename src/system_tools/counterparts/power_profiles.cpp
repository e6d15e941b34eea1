/*
 * Works with whichever power-profiles daemon owns its name on the system bus: find_power_profiles
 * picks it, and the other calls take the returned service, path and interface. profile_of_mode and
 * mode_of_profile translate the tool's mode names into daemon profile names and back.
 * power_profiles_state gets the active profile and the offered ones from one GetAll call, and
 * set_active_power_profile writes ActiveProfile as a string.
 */
#include "system_tools/counterparts/power_profiles.h"

#include "core/args.h"
#include "core/json_text.h"
#include "core/tool_error.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {
constexpr dbus::BusType kSystem = dbus::BusType::System;
}  // namespace

std::optional<PowerProfilesService> find_power_profiles() {
  // Order sets preference: the first name with an owner wins.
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

// The two mappings are inverses for the renamed pairs, so "balance" becomes "balanced" and returns
// as "balance".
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
  // A reply that is not an object gives a null ActiveProfile, which the text check then rejects.
  const Json active = all.is_object() ? all.value("ActiveProfile", Json()) : Json();
  if (!active.is_string())
    throw TypeMismatch("ActiveProfile is not a text: " + to_json_text(active));
  const Json list = all.value("Profiles", Json());
  if (!list.is_array()) throw TypeMismatch("Profiles is not a list: " + to_json_text(list));
  PowerProfilesState state{active.get<std::string>(), {}};
  // Entries that are not objects, or lack a text "Profile", are skipped instead of failing the
  // read.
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

}  // namespace qelo
