#include "core/args.h"
#include "core/failure_trace.h"
#include "core/operation.h"
#include "core/utf8.h"
#include "web_tools/operations.h"
#include "web_tools/page_content.h"
#include "web_tools/web_log.h"

namespace qelo {

std::string _fetch_web_content(const Json& url_value, CallContext& context) {
  if (url_value.is_null() ||
      (url_value.is_string() && url_value.get_ref<const std::string&>().empty())) {
    services_log().error("URL为空");
    throw InvalidArgument("URL不能为空");
  }
  static const FailureRules rules{
      {}, std::nullopt, {"获取网页内容失败", "获取网页内容失败", true, true}};
  return guarded(services_log(), rules, [&] {
    TraceFrame frame("_fetch_web_content");
    const std::string& url = expect_text(url_value, "url");
    services_log().info("开始获取网页内容: " + url);
    std::string content = fetch_page(url, &context).content;
    services_log().info("成功获取网页内容，长度: " + std::to_string(utf8_length(content)));
    return content;
  });
}

}  // namespace qelo
