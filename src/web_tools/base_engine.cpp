#include "web_tools/base_engine.h"

#include "core/unicode_space.h"
#include "core/utf8.h"
#include "html/text.h"
#include "web_tools/web_request.h"
#include "web_tools/web_settings.h"

namespace qelo {

BaseSearchEngine::BaseSearchEngine(SearchEngineConfig config)
    : config_(std::move(config)), session_(config_.headers.value_or(http::Fields{})) {}

int BaseSearchEngine::timeout_seconds() const {
  return config_.timeout.value_or(web_timeout_seconds());
}

std::variant<std::string, SearchResponse> BaseSearchEngine::_make_request(
    const std::string& url, const http::Fields& params) {
  http::Request request = bounded_request(url, timeout_seconds());
  request.params = params;
  request.fail_on_error_status = true;
  std::string failure;
  try {
    http::Response response = session_.get(request, context_);
    return to_valid_utf8(response.body);
  } catch (const http::HttpError& e) {
    failure = e.what();
  } catch (const http::LibraryUnavailable& e) {
    failure = e.what();
  }
  return SearchResponse{{}, std::nullopt, "Request failed: " + failure};
}

SearchResult BaseSearchEngine::_create_result(std::string_view title, std::string_view url,
                                              std::string_view content) {
  return SearchResult{trimmed(title), trimmed(url), trimmed(content)};
}

std::string attribute(const HtmlNode* element, std::string_view name) {
  return element ? std::string(element->attr(name)) : std::string();
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

}  // namespace qelo
