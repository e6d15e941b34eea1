#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

class MusicControl : public DesktopTest {};

TEST_F(MusicControl, MusicActionsAndSeekInMicroseconds) {
  struct Case {
    const char* action;
    Json offset;
    const char* method;
    std::vector<Json> args;
  } cases[] = {{"play", 5, "Play", {}},
               {"pause", 0, "Pause", {}},
               {"next", 0, "Next", {}},
               {"previous", 0, "Previous", {}},
               {"seek", 10, "Seek", {10000000}},
               {"seek", -3, "Seek", {-3000000}},
               {"seek", 0, "Seek", {0}},
               {"seek", 1.5, "Seek", {1500000}},
               {"seek", 2147.483647, "Seek", {2147483647}},
               {"seek", -2147.483648, "Seek", {-2147483648LL}}};
  for (const Case& c : cases) {
    bus.calls.clear();
    EXPECT_EQ(_music_control(c.action, c.offset, context),
              std::string("成功执行 ") + c.action + " 命令");
    ASSERT_EQ(bus.calls.size(), 1u);
    EXPECT_EQ(bus.calls[0].service_key, "MUSIC");
    EXPECT_EQ(bus.calls[0].member, c.method);
    EXPECT_EQ(bus.calls[0].args, c.args);
  }
}

TEST_F(MusicControl, MusicFailures) {
  const std::string actions = "，支持的操作: ['play', 'pause', 'next', 'previous', 'seek']";
  EXPECT_EQ(failure_of([&] { _music_control("Play", 0, context); }),
            std::make_pair(ErrorKind::InvalidArgument, "无效的操作: Play" + actions));
  EXPECT_EQ(failure_of([&] { _music_control(3, 0, context); }),
            std::make_pair(ErrorKind::InvalidArgument, "无效的操作: 3" + actions));
  EXPECT_TRUE(bus.calls.empty());
  bus.fail("MUSIC", "Play", "org.freedesktop.DBus.Error.ServiceUnknown", "no player");
  EXPECT_EQ(failure_of([&] { _music_control("play", 0, context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("控制音乐播放失败: 音乐控制失败: "
                                       "org.freedesktop.DBus.Error.ServiceUnknown: no player")));
  // Offsets past the player's 32-bit microseconds are refused as given,
  // before the bus is reached.
  bus.calls.clear();
  for (const Json& offset : {Json(9223372036854775807LL), Json(1e300), Json(-2148), Json(2147.4837),
                             Json(18446744073709551615ULL)}) {
    EXPECT_EQ(
        failure_of([&] { _music_control("seek", offset, context); }),
        std::make_pair(ErrorKind::InvalidArgument,
                       "offset " + offset.dump() +
                           " is outside the seek range of -2147.483648 to 2147.483647 seconds"))
        << offset.dump();
  }
  EXPECT_TRUE(bus.calls.empty());
  EXPECT_EQ(failure_of([&] { _music_control("seek", "x", context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("控制音乐播放失败: offset must be a number, not string")));
}

}  // namespace
}  // namespace qelo
