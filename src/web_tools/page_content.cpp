#include "web_tools/page_content.h"

#include "core/call_context.h"
#include "http/charset.h"
#include "web_tools/web_settings.h"

namespace qelo {

http::Request page_request(const std::string& url) {
  http::Request request = bounded_request(url, web_timeout_seconds());
  request.headers = {{"User-Agent", kPageUserAgent}};
  return request;
}

PageContent read_page(const http::Response& response, const CallContext* context) {
  try {
    std::optional<std::string> content_type = response.header("content-type");
    std::string text = http::page_text(response.body, http::declared_charset(content_type));
    return page_content(text, content_type.value_or(""), response.url, context);
  } catch (const CallCancelled&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

PageContent fetch_page(const std::string& url, CallContext* context) {
  http::Response response = http::get(page_request(url), context);
  return read_page(response, context);
}

}  // namespace qelo
