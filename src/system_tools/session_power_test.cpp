#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/dconfig.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

using Call = desktop::RecordingDesktopBus::Call;

class SessionPower : public DesktopTest {
 protected:
  /// A wex-dconfig that logs its arguments, one run per line, and answers
  /// from environment settings of the test.
  void fake_dconfig() {
    fake_program("wex-dconfig",
                 "echo \"$@\" >> '" + at("dconfig.log") +
                     "'\n"
                     "case \"$*\" in *--get*) printf '%s' \"${QUERY_OUT:-1}\"; exit 0;; esac\n"
                     "printf '%s' \"$FAKE_ERR\" >&2\n"
                     "exit ${FAKE_EXIT:-0}");
  }
  void TearDown() override {
    for (const char* v : {"QUERY_OUT", "FAKE_ERR", "FAKE_EXIT"}) ::unsetenv(v);
    DesktopTest::TearDown();
  }
};

TEST_F(SessionPower, RunDconfigTrimsDecodesAndNeverFails) {
  fake_program("wex-dconfig", "printf '  \"0\"\\n\\377 '; printf ' oops \\n' >&2; exit 4");
  DconfigResult r = run_dconfig({"--get"}, context);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "\"0\"\n\xEF\xBF\xBD");
  EXPECT_EQ(r.err, "oops");

  ::setenv("PATH", at("bin/none").c_str(), 1);
  r = run_dconfig({"x"}, context);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[Errno 2] No such file or directory: 'wex-dconfig'");
}

TEST_F(SessionPower, DoNotDisturbPerGeneration) {
  use_version("31");
  EXPECT_EQ(_set_do_not_disturb(false, context), "成功关闭勿扰模式");
  ASSERT_EQ(bus.calls.size(), 1u);  // exactly one call
  EXPECT_EQ(bus.calls[0].service_key, "NOTIFICATION");
  EXPECT_EQ(bus.calls[0].member, "SetSystemInfo");
  EXPECT_EQ(bus.calls[0].args, (std::vector<Json>{0, false}));
  EXPECT_EQ(bus.calls[0].bus, dbus::BusType::Session);
  bus.fail("NOTIFICATION", "SetSystemInfo", "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
  EXPECT_EQ(failure_of([&] { _set_do_not_disturb(true, context); }),
            std::make_pair(
                ErrorKind::OperationFailed,
                std::string("设置勿扰模式失败: org.freedesktop.DBus.Error.ServiceUnknown: gone")));

  bus.calls.clear();
  use_version("34");
  fake_dconfig();
  EXPECT_EQ(_set_do_not_disturb(true, context), "成功开启勿扰模式");
  EXPECT_EQ(_set_do_not_disturb(false, context), "成功关闭勿扰模式");
  EXPECT_EQ(read("dconfig.log"),
            "set org.tarvik.wex.shell -r org.tarvik.wex.shell.notification dndMode -v true\n"
            "set org.tarvik.wex.shell -r org.tarvik.wex.shell.notification dndMode -v false\n");
  EXPECT_TRUE(bus.calls.empty());  // no service is called
  ::setenv("FAKE_EXIT", "2", 1);
  ::setenv("FAKE_ERR", "denied", 1);
  EXPECT_EQ(failure_of([&] { _set_do_not_disturb(true, context); }),
            std::make_pair(ErrorKind::OperationFailed, std::string("设置勿扰模式失败")));
  EXPECT_EQ(failure_of([&] { _set_do_not_disturb("yes", context); }).second,
            "设置勿扰模式失败: state must be a boolean, not string");
}

TEST_F(SessionPower, PerformanceModeTable) {
  struct Case {
    const char* current;
    const char* mode;
    bool open;
    const char* set;     // the SetMode argument, or null when none is sent
    const char* answer;  // the result, or the failure's message
  } cases[] = {
      {"balance", "performance", true, "performance", "成功切换到 performance 模式"},
      {"performance", "performance", true, nullptr, "当前已经是 performance 模式"},
      {"performance", "performance", false, "balance", "已切换到平衡模式"},
      {"powersave", "powersave", false, "balance", "已切换到平衡模式"},
      {"balance", "balance", false, nullptr, "平衡模式无法被关闭"},
      {"powersave", "performance", false, nullptr,
       "无法关闭，当前模式 powersave 与目标模式 performance 不匹配"},
  };
  for (const Case& c : cases) {
    bus.calls.clear();
    bus.reply("POWER", "Mode", c.current);
    std::string answer;
    try {
      answer = _performance_mode_switch(c.mode, c.open, context);
    } catch (const InvalidArgument& e) {
      answer = e.what();
    }
    EXPECT_EQ(answer, c.answer);
    ASSERT_EQ(bus.calls.size(), c.set ? 2u : 1u) << c.answer;
    EXPECT_EQ(bus.calls[0].kind, "get");
    EXPECT_EQ(bus.calls[0].bus, dbus::BusType::System);
    if (c.set) {
      EXPECT_EQ(bus.calls[1].member, "SetMode");
      EXPECT_EQ(bus.calls[1].args, std::vector<Json>{c.set});
      EXPECT_EQ(bus.calls[1].bus, dbus::BusType::System);
    }
  }
}

TEST_F(SessionPower, PerformanceModeFailures) {
  bus.reply("POWER", "Mode", "balance");
  EXPECT_EQ(failure_of([&] { _performance_mode_switch("Performance", true, context); }),
            std::make_pair(
                ErrorKind::InvalidArgument,
                std::string("无效的性能模式: Performance，必须为performance、balance或powersave")));
  EXPECT_TRUE(bus.calls.empty());  // refused before the power service is asked

  bus.fail("POWER", "SetMode", "org.example.Error", "no");
  EXPECT_EQ(failure_of([&] { _performance_mode_switch("powersave", true, context); }),
            std::make_pair(ErrorKind::OperationFailed, std::string("切换到 powersave 模式失败")));
  bus.reply("POWER", "Mode", "powersave");
  EXPECT_EQ(failure_of([&] { _performance_mode_switch("powersave", false, context); }),
            std::make_pair(ErrorKind::OperationFailed, std::string("切换到平衡模式失败")));
  bus.fail("POWER", "Mode", "org.freedesktop.DBus.Error.NoReply", "late");
  EXPECT_EQ(
      failure_of([&] { _performance_mode_switch("balance", true, context); }),
      std::make_pair(ErrorKind::OperationFailed,
                     std::string("切换性能模式失败: org.freedesktop.DBus.Error.NoReply: late")));
}

TEST_F(SessionPower, ShutdownScreen) {
  EXPECT_EQ(_open_shutdown_front(context), "关机界面已打开");
  ASSERT_EQ(bus.calls.size(), 1u);
  EXPECT_EQ(bus.calls[0].service_key, "SHUTDOWN");
  EXPECT_EQ(bus.calls[0].member, "Show");
  bus.fail("SHUTDOWN", "Show", "org.freedesktop.DBus.Error.ServiceUnknown", "none");
  EXPECT_EQ(failure_of([&] { _open_shutdown_front(context); }),
            std::make_pair(
                ErrorKind::OperationFailed,
                std::string("打开关机界面失败: org.freedesktop.DBus.Error.ServiceUnknown: none")));
}

TEST_F(SessionPower, OrganizerPulsesOnlyWhenTheActionIsZero) {
  fake_dconfig();
  const std::string on =
      "--set -a org.tarvik.wex.file-manager -r org.tarvik.wex.file-manager.desktop.organizer -k "
      "enableOrganizer -v 1\n";
  const std::string query =
      "--get -a org.tarvik.wex.file-manager -r org.tarvik.wex.file-manager.desktop.organizer -k "
      "organizeAction\n";
  const std::string action =
      "--set -a org.tarvik.wex.file-manager -r org.tarvik.wex.file-manager.desktop.organizer -k "
      "organizeAction -v ";
  for (const char* answer : {"0", "\"0\"", " \"0\" \n"}) {
    ::unlink(at("dconfig.log").c_str());
    ::setenv("QUERY_OUT", answer, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(_desktop_organize(true, context), "已启用桌面自动整理");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(read("dconfig.log"), on + query + action + "1\n" + action + "0\n") << answer;
  }
  ::unlink(at("dconfig.log").c_str());
  ::setenv("QUERY_OUT", "1", 1);
  EXPECT_EQ(_desktop_organize(true, context), "已启用桌面自动整理");
  EXPECT_EQ(read("dconfig.log"), on + query);
  EXPECT_EQ(_desktop_organize(false, context), "已禁用桌面自动整理");
  EXPECT_TRUE(bus.calls.empty());
}

TEST_F(SessionPower, OrganizerFailuresCarryTheToolsErrorText) {
  fake_dconfig();
  ::setenv("FAKE_EXIT", "1", 1);
  EXPECT_EQ(failure_of([&] { _desktop_organize(true, context); }).second,
            "启用桌面整理失败: 未知错误");
  ::setenv("FAKE_ERR", "no such key", 1);
  EXPECT_EQ(failure_of([&] { _desktop_organize(false, context); }).second,
            "禁用桌面整理失败: no such key");
  ::setenv("PATH", at("bin/none").c_str(), 1);
  EXPECT_EQ(failure_of([&] { _desktop_organize(true, context); }).second,
            "启用桌面整理失败: [Errno 2] No such file or directory: 'wex-dconfig'");
}

TEST_F(SessionPower, AHangingDconfigIsKilledAtTheLimit) {
  fake_program("wex-dconfig", "sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { _desktop_organize(true, context); }).second,
            "启用桌面整理失败: 命令超时");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(7));
  EXPECT_EQ(failure_of([&] { _set_do_not_disturb(true, context); }).second, "设置勿扰模式失败");
}

}  // namespace
}  // namespace qelo
