// music_control's counterpart: any MPRIS media player on the session bus
// (org.mpris.MediaPlayer2.*), where the K desktop's own player is absent.
//
// find_mpris_player() asks the bus and answers "none" rather than fail;
// call_mpris_player() raises ServiceCallFailed "{error name}: {text}" for a
// D-Bus failure, which the operation words as its own. Not thread-safe:
// used from the tool worker, as the bus is (desktop/desktop_bus.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "dbus/typed_value.h"

namespace qelo {

/// The prefix of every MPRIS player's bus name.
inline constexpr const char* kMprisPrefix = "org.mpris.MediaPlayer2.";

/// The window in which the players tell their PlaybackStatus while they
/// are compared: all are asked at once, and one that has not answered when
/// it ends is not playing.
inline constexpr int kPlayerProbeTimeoutMs = 1000;

/// The player the music tool acts on, among the session bus's names that
/// begin with kMprisPrefix: the first (by name) whose PlaybackStatus is
/// "Playing", else the first that answered, else the first by name; "" when
/// no player is there. Names with the same owner (one program, one player)
/// are asked once, under the first of them; every owner is asked at once,
/// within one kPlayerProbeTimeoutMs window that ends by `deadline`, so
/// names that never answer cost that window and no more.
std::string find_mpris_player(std::chrono::steady_clock::time_point deadline);

/// Calls `method` of org.mpris.MediaPlayer2.Player on `player` with `args`
/// (Seek takes int64 microseconds, "x"), waiting for the reply until
/// `deadline` at the latest.
void call_mpris_player(const std::string& player, const std::string& method,
                       const std::vector<dbus::TypedValue>& args,
                       std::chrono::steady_clock::time_point deadline);

}  // namespace qelo
