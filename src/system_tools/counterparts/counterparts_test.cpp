// The desktop tools' standard counterparts where the real daemons cannot
// show a case: a machine without a power profile, a Wi-Fi hardware switch
// that is off, the MPRIS player chosen among several. (The real daemons
// cover the main paths end to end: tests/test_real_desktop_tools.py.)
#include <gtest/gtest.h>

#include "system_tools/counterparts/ics_event.h"
#include "system_tools/counterparts/mpris.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

constexpr const char* kPower = "net.hadess.PowerProfiles";
constexpr const char* kGet = "org.freedesktop.DBus.Properties.Get";
constexpr const char* kSet = "org.freedesktop.DBus.Properties.Set";
/// A deadline the recorded calls never reach.
const auto kLater = std::chrono::steady_clock::now() + std::chrono::hours(1);

class StandardDesktop : public DesktopOpTest {
 protected:
  StandardDesktop() {
    // No K service owns its name; a GNOME session is named.
    for (const auto& [key, record] : desktop::generation().services) {
      bus.absent_names.push_back(record.service);
    }
    bus.absent_names.push_back("org.freedesktop.UPower.PowerProfiles");
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  }
  ~StandardDesktop() override { ::unsetenv("XDG_CURRENT_DESKTOP"); }
};

TEST_F(StandardDesktop, AProfileTheMachineLacksIsRefusedBeforeTheDaemonTakesIt) {
  bus.reply(kPower, "org.freedesktop.DBus.Properties.GetAll",
            Json::parse(R"({"ActiveProfile": "balanced",
                            "Profiles": [{"Profile": "power-saver"}, {"Profile": "balanced"}]})"));
  EXPECT_EQ(run([](CallContext& c) { return _performance_mode_switch("performance", true, c); }),
            Outcome::failure(ErrorKind::OperationFailed,
                             "切换到 performance 模式失败: 本机不提供该性能模式"));
  for (const auto& call : bus.calls) EXPECT_NE(call.member, kSet);
  EXPECT_EQ(run([](CallContext& c) { return _performance_mode_switch("powersave", true, c); }),
            Outcome::success("成功切换到 powersave 模式"));
  ASSERT_EQ(bus.calls.back().member, kSet);
  EXPECT_EQ(bus.calls.back().args, (std::vector<Json>{kPower, "ActiveProfile", "power-saver"}));
  EXPECT_EQ(bus.calls.back().bus, dbus::BusType::System);
}

TEST_F(StandardDesktop, WifiBehindAHardwareSwitchSaysSo) {
  bus.reply("org.freedesktop.NetworkManager", kGet, false);
  EXPECT_EQ(run([](CallContext& c) { return _wifi_status(true, c); }),
            Outcome::failure(ErrorKind::OperationFailed, "无线网卡已被硬件开关关闭"));
  for (const auto& call : bus.calls) EXPECT_NE(call.member, kSet);
  // Switching off needs no radio.
  EXPECT_EQ(run([](CallContext& c) { return _wifi_status(false, c); }),
            Outcome::success("WiFi已关闭"));
}

TEST_F(StandardDesktop, ThePlayingPlayerIsChosenElseTheFirstByName) {
  bus.names = {"org.freedesktop.Notifications", "org.mpris.MediaPlayer2.vlc",
               "org.mpris.MediaPlayer2.audacious"};
  EXPECT_EQ(find_mpris_player(kLater), "org.mpris.MediaPlayer2.audacious");
  bus.reply("org.mpris.MediaPlayer2.vlc", kGet, "Playing");
  EXPECT_EQ(find_mpris_player(kLater), "org.mpris.MediaPlayer2.vlc");
  bus.names = {};
  EXPECT_EQ(find_mpris_player(kLater), "");
}

TEST(CalendarEvent, LocalTimesAndEscapedText) {
  EXPECT_EQ(ical_local_time("2025-6-1T9:0:0"), "20250601T090000");
  EXPECT_EQ(ical_local_time("2024-02- 9t23:59:59"), "20240209T235959");
  EXPECT_EQ(ical_text("a,b;c\\d\ne\r"), "a\\,b\\;c\\\\d\\ne");
  const std::string event =
      ical_event("u1", "20250101T000000Z", "周会", "2025-6-1T9:0:0", "2025-6-1T10:0:0");
  EXPECT_NE(event.find("\r\nSUMMARY:周会\r\nDESCRIPTION:Qelo Ai 周会\r\n"), std::string::npos);
  EXPECT_NE(event.find("TRIGGER:-PT15M"), std::string::npos);
}

}  // namespace
}  // namespace qelo
