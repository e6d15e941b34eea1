#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/system_operations.h"

namespace qelo {
namespace {

using namespace std::chrono_literals;

class MailSchedule : public DesktopTest {};

TEST_F(MailSchedule, MailHandsTheAddressToTheOpener) {
  fake_program("xdg-open", "printf '%s\\n' \"$#\" \"$1\" > '" + at("opener.log") + "'");
  MailRecord mail{"a@x.org,b@y.org", "周会 & 计划", "第一行\n第二行", "", ""};
  EXPECT_EQ(_send_mail(mail, context),
            "成功打开邮件客户端，详情如下：\n收件人: a@x.org,b@y.org\n主题: 周会 & 计划\n抄送: \n"
            "密送: \n正文: 第一行\n第二行");
  EXPECT_EQ(read("opener.log"),
            "1\nmailto:?to=a@x.org,b@y.org&subject=%E5%91%A8%E4%BC%9A%20%26%20%E8%AE%A1%E5%88%92"
            "&body=%E7%AC%AC%E4%B8%80%E8%A1%8C%0A%E7%AC%AC%E4%BA%8C%E8%A1%8C&type=1\n");
  EXPECT_TRUE(bus.calls.empty());
}

TEST_F(MailSchedule, MailCountsByTheOpenersOwnExit) {
  // The "mail program" keeps the opener's streams open for long after the
  // opener exited: the call still ends at once.
  fake_program("xdg-open", "sleep 3 & echo started");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(_send_mail({"a@x.org", "", "", "", ""}, context).substr(0, 30),
            "成功打开邮件客户端，");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(MailSchedule, MailFailures) {
  EXPECT_EQ(failure_of([&] { _send_mail({"", "s", "", "", ""}, context); }),
            std::make_pair(ErrorKind::InvalidArgument, std::string("收件人(to)是必填项")));

  fake_program("xdg-open", "echo 'xdg-open: no method available' >&2; printf '\\377'; exit 3");
  EXPECT_EQ(failure_of([&] { _send_mail({"a@x.org", "", "", "", ""}, context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("打开邮件客户端失败。退出码: 3 错误信息: xdg-open: no method available")));
  // Output that is not UTF-8 never fails a run that succeeded.
  fake_program("xdg-open", "printf '\\377\\376' >&2; exit 0");
  EXPECT_NO_THROW(_send_mail({"a@x.org", "", "", "", ""}, context));

  EXPECT_EQ(failure_of([&] { _send_mail({"a@x.org", 5, "", "", ""}, context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("发送邮件失败: subject must be a string, not integer")));

  ::setenv("PATH", at("bin/none").c_str(), 1);
  EXPECT_EQ(failure_of([&] { _send_mail({"a@x.org", "", "", "", ""}, context); }),
            std::make_pair(ErrorKind::NotFound,
                           std::string("[Errno 2] No such file or directory: 'xdg-open'")));
}

TEST_F(MailSchedule, AHangingOpenerIsKilledAfterFiveSeconds) {
  fake_program("xdg-open", "echo $$ > '" + at("pid") + "'; exec sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { _send_mail({"a@x.org", "", "", "", ""}, context); }),
            std::make_pair(ErrorKind::OperationFailed, std::string("打开邮件客户端超时")));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 7s);
  EXPECT_NE(::kill(std::stoi(read("pid")), 0), 0);  // reaped: gone
}

TEST_F(MailSchedule, ScheduleSendsOneInvokeWithTheEvent) {
  EXPECT_EQ(_create_schedule({"2025-6-1T9:0:0", "2025-05-01T08:00:00", "周会"}, context),
            "成功创建日程：周会");
  ASSERT_EQ(bus.calls.size(), 1u);
  const auto& call = bus.calls[0];
  EXPECT_EQ(call.service_key, "CALENDAR");
  EXPECT_EQ(call.member, "invoke");
  EXPECT_FALSE(call.system_dbus);
  EXPECT_EQ(call.args,
            (std::vector<Json>{"CREATE",
                               R"({"Title": "\u5468\u4f1a", "Description": "Qelo Ai \u5468\u4f1a", )"
                               R"("AllDay": false, "Type": 1, "Start": "2025-6-1T9:0:0", )"
                               R"("End": "2025-05-01T08:00:00", "Remind": "15"})"}));
}

TEST_F(MailSchedule, ScheduleFailures) {
  const auto bad_time = std::make_pair(ErrorKind::InvalidArgument,
                                       std::string("时间格式无效，请使用yyyy-MM-ddThh:mm:ss格式"));
  EXPECT_EQ(failure_of([&] { _create_schedule({"", "", ""}, context); }), bad_time);
  EXPECT_EQ(failure_of([&] { _create_schedule({"2025-06-01T09:00:00", "2025-06-01 10:00:00", "t"}, context); }),
            bad_time);
  EXPECT_TRUE(bus.calls.empty());  // no service is called
  EXPECT_EQ(failure_of([&] { _create_schedule({1, "2025-06-01T10:00:00", "t"}, context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("创建日程失败: start_time must be a string, not integer")));
  bus.fail("CALENDAR", "invoke", "org.freedesktop.DBus.Error.ServiceUnknown", "no calendar");
  EXPECT_EQ(failure_of([&] { _create_schedule({"2025-06-01T09:00:00", "2025-06-01T10:00:00", "t"}, context); }),
            std::make_pair(ErrorKind::OperationFailed, std::string("创建日程失败: 日历服务不可用")));
}

TEST_F(MailSchedule, MusicActionsAndSeekInMicroseconds) {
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
               {"seek", 1.5, "Seek", {1500000}}};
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

TEST_F(MailSchedule, MusicFailures) {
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
  EXPECT_EQ(failure_of([&] { _music_control("seek", "x", context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("控制音乐播放失败: offset must be a number, not string")));
}

}  // namespace
}  // namespace qelo
