#include "system_tools/counterparts/mpris.h"

#include <algorithm>

#include "core/tool_error.h"
#include "desktop/desktop_bus.h"

namespace qelo {

using desktop::desktop_bus;

namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisPlayer = "org.mpris.MediaPlayer2.Player";
constexpr dbus::BusType kSession = dbus::BusType::Session;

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

}  // namespace qelo
