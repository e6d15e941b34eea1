// music_control: the desktop's music player through its MPRIS interface;
// where the K desktop's player is absent, any MPRIS player on the bus.
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/args.h"
#include "core/operation.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_route.h"
#include "system_tools/control_log.h"
#include "system_tools/counterparts/mpris.h"
#include "system_tools/operations.h"

namespace qelo {

using desktop::Route;

namespace {

/// MPRIS counts the Seek offset in microseconds; the tool's offset is in
/// seconds.
constexpr double kMicrosecondsPerSecond = 1e6;

struct MusicAction {
  const char* action;
  const char* method;
  const char* debug_text;
};

constexpr MusicAction kActions[] = {
    {"play", "Play", "执行播放操作"},
    {"pause", "Pause", "执行暂停操作"},
    {"next", "Next", "执行下一首操作"},
    {"previous", "Previous", "执行上一首操作"},
    {"seek", "Seek", "执行快进/快退操作，偏移量: "},
};

/// The Seek argument for `offset` seconds (a whole or real number):
/// microseconds, rounded to the nearest, half to even. An offset whose
/// microseconds pass the 32-bit range the player takes is refused with
/// InvalidArgument naming the offset as given (never a value it wrapped to).
long long seek_microseconds(const Json& offset) {
  if (!offset.is_number()) {
    throw TypeMismatch(std::string("offset must be a number, not ") + json_type_name(offset));
  }
  double micro = std::nearbyint(offset.get<double>() * kMicrosecondsPerSecond);
  if (!(micro >= static_cast<double>(INT32_MIN) && micro <= static_cast<double>(INT32_MAX))) {
    std::string text = "offset " + value_text(offset) +
                       " is outside the seek range of -2147.483648 to 2147.483647 seconds";
    multimedia_control_log().error(text);
    throw InvalidArgument(text);
  }
  return static_cast<long long>(micro);
}

}  // namespace

std::string _music_control(const Json& action, const Json& offset, CallContext&) {
  const Logger& log = multimedia_control_log();
  const FailureRules rules{
      {ErrorKind::InvalidArgument}, std::nullopt, {"控制音乐播放时发生错误", "控制音乐播放失败"}};
  return guarded(log, rules, [&] {
    const std::string name = value_text(action);
    log.info("尝试控制音乐播放: action=" + name + ", offset=" + value_text(offset));
    const MusicAction* chosen = nullptr;
    for (const MusicAction& a : kActions) {
      if (action.is_string() && name == a.action) chosen = &a;
    }
    if (!chosen) {
      log.error("无效的操作: " + name);
      throw InvalidArgument("无效的操作: " + name +
                            "，支持的操作: ['play', 'pause', 'next', 'previous', 'seek']");
    }
    std::vector<Json> args;
    if (std::string_view(chosen->action) == "seek") {
      log.debug(chosen->debug_text + value_text(offset) + "秒");
      args.emplace_back(seek_microseconds(offset));
    } else {
      log.debug(chosen->debug_text);
    }
    // Comparing the players and the command together wait no longer than
    // the one call to the K desktop's player would.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(desktop::kObjectCallTimeoutMs);
    std::string player;  // found by the probe
    const auto player_offered = [&] {
      player = find_mpris_player(deadline);
      return !player.empty();
    };
    const Route route = desktop::choose_route(desktop::NativeMark::service("MUSIC"),
                                              {{Route::Mpris, player_offered}});
    if (route == Route::NotOffered) fail_not_offered(rules, "可控制的音乐播放器");
    try {
      if (route == Route::Mpris) {
        // MPRIS players take the Seek offset as int64 ("x") only.
        std::vector<dbus::TypedValue> typed;
        for (const Json& arg : args) typed.push_back({"x", arg});
        call_mpris_player(player, chosen->method, typed, deadline);
      } else {
        desktop::desktop_bus().send("MUSIC", chosen->method, args);
      }
    } catch (const ServiceCallFailed& e) {
      log.error(std::string("DBus调用失败: ") + e.what());
      throw OperationFailed(std::string("音乐控制失败: ") + e.what());
    }
    log.info("成功执行音乐控制操作: " + name);
    return "成功执行 " + name + " 命令";
  });
}

}  // namespace qelo
