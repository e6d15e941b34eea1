// The desktop tools' standard counterparts where the real daemons cannot
// show a case: a machine without a power profile, a Wi-Fi hardware switch
// that is off, the MPRIS player chosen among several. (The real daemons
// cover the main paths end to end: tests/test_real_desktop_tools.py.)
#include <gtest/gtest.h>

#include <map>

#include "core/utf8.h"
#include "system_tools/counterparts/ics_event.h"
#include "system_tools/counterparts/mpris.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

// Service key of the power-profile daemon, and the first argument expected in the Set call.
constexpr const char* kPower = "net.hadess.PowerProfiles";
constexpr const char* kGet = "org.freedesktop.DBus.Properties.Get";
constexpr const char* kSet = "org.freedesktop.DBus.Properties.Set";
/// A deadline the recorded calls never reach.
const auto kLater = std::chrono::steady_clock::now() + std::chrono::hours(1);

class StandardDesktop : public DesktopOpTest {
 protected:
  // Marks every K service of the generation absent, along with the alternative power-profile name,
  // so the operations take the standard counterparts. The destructor clears the desktop variable
  // again.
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

// Only power-saver and balanced are offered, so "performance" is refused without any Set call.
// "powersave" maps to the power-saver profile, which is written on the system bus.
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

// NetworkManager's Get answers false here. Switching on is refused with no Set sent, while
// switching off still succeeds.
TEST_F(StandardDesktop, WifiBehindAHardwareSwitchSaysSo) {
  bus.reply("org.freedesktop.NetworkManager", kGet, false);
  EXPECT_EQ(run([](CallContext& c) { return _wifi_status(true, c); }),
            Outcome::failure(ErrorKind::OperationFailed, "无线网卡已被硬件开关关闭"));
  for (const auto& call : bus.calls) EXPECT_NE(call.member, kSet);
  // Switching off needs no radio.
  EXPECT_EQ(run([](CallContext& c) { return _wifi_status(false, c); }),
            Outcome::success("WiFi已关闭"));
}

// vlc and vlc.instance42 share the owner :1.5, and aaa has none. The test expects audacious while
// vlc has no scripted state, vlc once it is Playing, aaa once every player fails, and "" with no
// names at all.
TEST_F(StandardDesktop, ThePlayingPlayerIsChosenElseOneThatAnswersAskingEachOwnerOnce) {
  const std::string mpris = "org.mpris.MediaPlayer2.";
  bus.names = {"org.freedesktop.Notifications", mpris + "vlc", mpris + "vlc.instance42",
               mpris + "audacious", mpris + "aaa"};
  const std::map<std::string, std::string> owners = {
      {mpris + "vlc", ":1.5"}, {mpris + "vlc.instance42", ":1.5"}, {mpris + "audacious", ":1.7"}};
  // The silent program's owner cannot be told either: it stands for itself.
  bus.reply_with("org.freedesktop.DBus", "org.freedesktop.DBus.GetNameOwner",
                 [&](const desktop::RecordingDesktopBus::Call& call) -> Json {
                   // Stands in for GetNameOwner: a name missing from owners throws, as for a name
                   // with no owner.
                   auto owner = owners.find(call.args[0].get<std::string>());
                   if (owner == owners.end()) throw ServiceCallFailed("NameHasNoOwner: none");
                   return owner->second;
                 });
  bus.fail(mpris + "aaa", kGet, "org.freedesktop.DBus.Error.NoReply", "silent");
  bus.reply(mpris + "audacious", kGet, "Paused");
  EXPECT_EQ(find_mpris_player(kLater), mpris + "audacious");
  bus.reply(mpris + "vlc", kGet, "Playing");
  EXPECT_EQ(find_mpris_player(kLater), mpris + "vlc");
  // vlc.instance42 shares its owner with vlc, so it is never asked.
  for (const auto& call : bus.calls) EXPECT_NE(call.service_key, mpris + "vlc.instance42");
  bus.fail(mpris + "vlc", kGet, "org.freedesktop.DBus.Error.NoReply", "silent");
  bus.fail(mpris + "audacious", kGet, "org.freedesktop.DBus.Error.NoReply", "silent");
  EXPECT_EQ(find_mpris_player(kLater), mpris + "aaa");
  bus.names = {};
  EXPECT_EQ(find_mpris_player(kLater), "");
}

// Fields are padded to two digits, a space is dropped and 't' becomes 'T': "2024-02- 9t23:59:59"
// gives "20240209T235959". In text, ',', ';', '\' and newline are escaped and CR is dropped.
TEST(CalendarEvent, LocalTimesAndEscapedText) {
  EXPECT_EQ(ical_local_time("2025-6-1T9:0:0"), "20250601T090000");
  EXPECT_EQ(ical_local_time("2024-02- 9t23:59:59"), "20240209T235959");
  EXPECT_EQ(ical_text("a,b;c\\d\ne\r"), "a\\,b\\;c\\\\d\\ne");
  const std::string event =
      ical_event("u1", "20250101T000000Z", "周会", "2025-6-1T9:0:0", "2025-6-1T10:0:0");
  EXPECT_NE(event.find("\r\nSUMMARY:周会\r\nDESCRIPTION:Qelo Ai 周会\r\n"), std::string::npos);
  EXPECT_NE(event.find("TRIGGER:-PT15M"), std::string::npos);
}

// Vertical tab, form feed, ESC, NUL, other control bytes and DEL are dropped. CRLF becomes one
// escaped newline, a lone CR is dropped and a tab is kept.
TEST(CalendarEvent, ControlCharactersAreEscapedOrDropped) {
  struct Case {
    std::string title;
    std::string text;
  } cases[] = {
      {"a\vb\fc", "abc"},
      {"a\x1b[31mb", "a[31mb"},
      {std::string("a\0b", 3), "ab"},
      {"a\x01\x1f\x7f"
       "b",
       "ab"},
      {"a\r\nb\rc", "a\\nbc"},
      {"a\tb", "a\tb"},  // a TEXT value holds tabs
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ical_text(c.title), c.text);
    // In the event, only CRLF ends a line, and it ends every line.
    const std::string event =
        ical_event("u1", "20250101T000000Z", c.title, "2025-6-1T9:0:0", "2025-6-1T10:0:0");
    // Checks every byte of the event: each CR starts a CRLF, each LF ends one, and no other
    // control byte appears except tab.
    for (size_t i = 0; i < event.size(); ++i) {
      const unsigned char u = static_cast<unsigned char>(event[i]);
      if (u == '\r') {
        EXPECT_EQ(event.substr(i, 2), "\r\n");
      } else if (u == '\n') {
        EXPECT_EQ(event[i - 1], '\r');
      } else {
        EXPECT_TRUE((u >= 0x20 && u != 0x7F) || u == '\t') << "byte " << int(u) << " at " << i;
      }
    }
    EXPECT_NE(event.find("\r\nSUMMARY:" + c.text + "\r\n"), std::string::npos) << event;
  }
}

// The first line holds 75 octets and each continuation holds a space plus 74 more, so 150 x's fold
// into 75, then " " + 74, then " " + 1.
TEST(CalendarEvent, LongLinesFoldAt75OctetsBetweenCharacters) {
  EXPECT_EQ(ical_folded(std::string(75, 'x')), std::string(75, 'x'));
  EXPECT_EQ(ical_folded(std::string(76, 'x')), std::string(75, 'x') + "\r\n x");
  EXPECT_EQ(ical_folded(std::string(75 + 74 + 1, 'x')),
            std::string(75, 'x') + "\r\n " + std::string(74, 'x') + "\r\n x");
  // Two-, three- and four-byte characters meet the fold at every offset.
  std::string body;
  // Each repetition is 10 bytes once escaped (3 + 2 + 4 + an escaped comma of 2). The leads of 0
  // to 3 bytes shift where the fold falls inside the multi-byte characters.
  for (int i = 0; i < 40; ++i) body += "周é😀,";
  for (const char* lead : {"", "a", "ab", "abc"}) {
    const std::string title = lead + body;
    const std::string event =
        ical_event("u1", "20250101T000000Z", title, "2025-6-1T9:0:0", "2025-6-1T10:0:0");
    // Splits on CRLF; every line must fit kIcalLineOctets and stay valid UTF-8.
    size_t start = 0;
    for (size_t end; (end = event.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string_view line(event.data() + start, end - start);
      EXPECT_LE(line.size(), kIcalLineOctets) << line;
      EXPECT_TRUE(is_utf8(line)) << "a character split at a fold: " << line;
    }
    EXPECT_EQ(start, event.size());  // the event ends with CRLF
    std::string unfolded = event;
    // Unfolding removes each CRLF-plus-space, after which the summary and description must hold
    // the escaped title unbroken.
    for (size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
    EXPECT_NE(unfolded.find("\r\nSUMMARY:" + ical_text(title) + "\r\nDESCRIPTION:Qelo Ai " +
                            ical_text(title) + "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace qelo
