// send_mail: a new message in the user's mail client through `xdg-open`
// and a mailto address.
#include "core/args.h"
#include "core/operation.h"
#include "system_tools/control_log.h"
#include "system_tools/mailto.h"
#include "system_tools/operations.h"
#include "system_tools/xdg_open.h"

namespace qelo {
namespace {

/// Runs the opener with the address. Its start failures pass as they are
/// when the program is missing or may not run; every other failure to run
/// it becomes "启动邮件客户端失败: {e}".
ChildResult run_mail_opener(const std::string& url, CallContext& context) {
  std::string cause;
  try {
    return run_opener(url, context);
  } catch (const CallCancelled&) {
    throw;
  } catch (const ToolError& e) {
    if (e.kind() == ErrorKind::NotFound || e.kind() == ErrorKind::PermissionDenied) throw;
    cause = e.what();
  } catch (const std::exception& e) {
    cause = e.what();
  }
  fail_logged(ErrorKind::OperationFailed, "启动邮件客户端失败: " + cause,
              "启动邮件客户端时发生错误: " + cause);
}

}  // namespace

std::string _send_mail(const MailRecord& mail, CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{{ErrorKind::InvalidArgument, ErrorKind::OperationFailed},
                           std::nullopt,
                           {"发送邮件时发生未知错误", "发送邮件失败"}};
  return guarded(log, rules, [&] {
    const Json record{{"to", mail.to},
                      {"subject", mail.subject},
                      {"content", mail.content},
                      {"cc", mail.cc},
                      {"bcc", mail.bcc}};
    log.info("尝试发送邮件: " + to_json_text(record));
    if (mail.to.is_null() ||
        (mail.to.is_string() && mail.to.get_ref<const std::string&>().empty())) {
      fail_logged(ErrorKind::InvalidArgument, "收件人(to)是必填项", "收件人字段为空");
    }
    const MailFields fields{expect_text(mail.to, "to"), expect_text(mail.cc, "cc"),
                            expect_text(mail.bcc, "bcc"), expect_text(mail.subject, "subject"),
                            expect_text(mail.content, "content")};
    log.debug("构建mailto URL");
    const std::string url = mailto_url(fields);
    log.debug("构建的mailto URL: " + url);

    log.debug("启动邮件客户端");
    ChildResult run = run_mail_opener(url, context);
    if (run.timed_out) {
      fail_logged(ErrorKind::OperationFailed, "打开邮件客户端超时");
    }
    if (run.exit_code != 0) {
      const std::string text = "打开邮件客户端失败。退出码: " + std::to_string(run.exit_code) +
                               " 错误信息: " + opener_complaint(run);
      log.error(text);
      log.debug("mailto_url: " + url);
      throw OperationFailed(text);
    }
    log.info("成功打开邮件客户端");
    return "成功打开邮件客户端，详情如下：\n收件人: " + fields.to + "\n主题: " + fields.subject +
           "\n抄送: " + fields.cc + "\n密送: " + fields.bcc + "\n正文: " + fields.body;
  });
}

}  // namespace qelo
