/*
 * Chooses an MPRIS player among the session bus's names and calls methods on its Player interface.
 * find_mpris_player lists the owned names with kMprisPrefix and sorts them. It then keeps one name
 * per owner with batched GetNameOwner calls and reads each kept name's PlaybackStatus in a second
 * batch. Both batches share one window that ends at the earlier of `deadline` and
 * kPlayerProbeTimeoutMs from now. call_mpris_player sends a single call with the time left until
 * its deadline.
 */
#include "system_tools/counterparts/mpris.h"

#include <algorithm>
#include <optional>
#include <set>

#include "dbus/connection.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
constexpr dbus::BusType kSession = dbus::BusType::Session;

// The first name of each owner among `players` (sorted), in order. A name
// whose owner cannot be told stands for itself.
std::vector<std::string> one_name_per_owner(const std::vector<std::string>& players,
                                            int timeout_ms) {
  // One GetNameOwner question per name, all sent together by call_objects.
  std::vector<desktop::ObjectCall> questions;
  for (const std::string& player : players) {
    questions.emplace_back(dbus::kBusName, dbus::kBusPath, dbus::kBusName, "GetNameOwner",
                           std::vector<dbus::TypedValue>{{"s", player}});
    questions.back().timeout_ms = timeout_ms;
  }
  const std::vector<std::optional<Json>> owners = desktop_bus().call_objects(questions, kSession);
  std::set<std::string> seen;
  std::vector<std::string> firsts;
  for (size_t i = 0; i < players.size(); ++i) {
    // A failed or non-text answer makes the name its own owner, so it is kept.
    const std::string owner =
        owners[i] && owners[i]->is_string() ? owners[i]->get<std::string>() : players[i];
    // Because `players` is sorted, the first name of each owner is kept. For example, "…vlc" and
    // "…vlc.instance42" with the same owner leave only "…vlc".
    if (seen.insert(owner).second) firsts.push_back(players[i]);
  }
  return firsts;
}

}  // namespace

std::string find_mpris_player(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> players;
  for (const std::string& name : desktop_bus().list_names(kSession, desktop::BusNames::Owned)) {
    // rfind at position 0 tests for the prefix.
    if (name.rfind(kMprisPrefix, 0) == 0) players.push_back(name);
  }
  if (players.empty()) return "";
  std::sort(players.begin(), players.end());
  const auto now = std::chrono::steady_clock::now();
  // With no time left, the bus is not probed and the first name is used.
  if (now >= deadline) return players.front();
  // The window ends at the earlier of `deadline` and now plus kPlayerProbeTimeoutMs, and both
  // batches count their timeouts against it.
  const auto window = std::min(deadline, now + std::chrono::milliseconds(kPlayerProbeTimeoutMs));
  // The bus answers for the owners itself, at once.
  const std::vector<std::string> asked =
      one_name_per_owner(players, desktop::timeout_until(window));
  std::vector<desktop::ObjectCall> probes;
  for (const std::string& player : asked) {
    probes.push_back(desktop::property_read(player, kMprisPath, kMprisPlayer, "PlaybackStatus"));
    probes.back().timeout_ms = desktop::timeout_until(window);
    probes.back().activate = false;
  }
  const std::vector<std::optional<Json>> states = desktop_bus().call_objects(probes, kSession);
  for (size_t i = 0; i < asked.size(); ++i) {
    // Comparing with Json("Playing") is false for a probe that failed, as well as for any other
    // status.
    if (states[i] == Json("Playing")) return asked[i];
  }
  for (size_t i = 0; i < asked.size(); ++i) {
    // Failing that, the first name whose probe got any answer is chosen.
    if (states[i]) return asked[i];
  }
  // When no probe got an answer, the first name by sorted order is used.
  return players.front();
}

void call_mpris_player(const std::string& player, const std::string& method,
                       const std::vector<dbus::TypedValue>& args,
                       std::chrono::steady_clock::time_point deadline) {
  desktop::ObjectCall call{player, kMprisPath, kMprisPlayer, method, args};
  // The timeout is whatever remains until `deadline`.
  call.timeout_ms = desktop::timeout_until(deadline);
  desktop_bus().call_object(call, kSession);
}

}  // namespace qelo
