#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

using namespace std::chrono_literals;

class SendMail : public DesktopTest {};

TEST_F(SendMail, MailHandsTheAddressToTheOpener) {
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

TEST_F(SendMail, MailCountsByTheOpenersOwnExit) {
  // The "mail program" keeps the opener's streams open for long after the
  // opener exited: the call still ends at once.
  fake_program("xdg-open", "sleep 3 & echo started");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(_send_mail({"a@x.org", "", "", "", ""}, context).substr(0, 30), "成功打开邮件客户端，");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(SendMail, MailFailures) {
  EXPECT_EQ(failure_of([&] {
              _send_mail({"", "s", "", "", ""}, context);
            }),
            std::make_pair(ErrorKind::InvalidArgument, std::string("收件人(to)是必填项")));

  fake_program("xdg-open", "echo 'xdg-open: no method available' >&2; printf '\\377'; exit 3");
  EXPECT_EQ(
      failure_of([&] {
        _send_mail({"a@x.org", "", "", "", ""}, context);
      }),
      std::make_pair(
          ErrorKind::OperationFailed,
          std::string("打开邮件客户端失败。退出码: 3 错误信息: xdg-open: no method available")));
  // Output that is not UTF-8 never fails a run that succeeded.
  fake_program("xdg-open", "printf '\\377\\376' >&2; exit 0");
  EXPECT_NO_THROW(_send_mail({"a@x.org", "", "", "", ""}, context));

  EXPECT_EQ(failure_of([&] {
              _send_mail({"a@x.org", 5, "", "", ""}, context);
            }),
            std::make_pair(ErrorKind::OperationFailed,
                           std::string("发送邮件失败: subject must be a string, not integer")));

  ::setenv("PATH", at("bin/none").c_str(), 1);
  EXPECT_EQ(failure_of([&] {
              _send_mail({"a@x.org", "", "", "", ""}, context);
            }),
            std::make_pair(ErrorKind::NotFound,
                           std::string("[Errno 2] No such file or directory: 'xdg-open'")));
}

TEST_F(SendMail, AHangingOpenerIsKilledAfterFiveSeconds) {
  fake_program("xdg-open", "echo $$ > '" + at("pid") + "'; exec sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] {
              _send_mail({"a@x.org", "", "", "", ""}, context);
            }),
            std::make_pair(ErrorKind::OperationFailed, std::string("打开邮件客户端超时")));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 7s);
  EXPECT_NE(::kill(std::stoi(read("pid")), 0), 0);  // reaped: gone
}

}  // namespace
}  // namespace qelo
