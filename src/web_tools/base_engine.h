// BaseSearchEngine: what every search engine shares. It owns the engine's
// configuration and its HTTP session (default headers from the
// configuration, cookies kept between the engine's requests), the one
// request that fetches a result page, and the small text and link helpers.
// Engines supply search(); they write nothing to the log.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "html/dom.h"
#include "http/http_client.h"
#include "web_tools/search_types.h"

namespace qelo {

class CallContext;

class BaseSearchEngine {
 public:
  explicit BaseSearchEngine(SearchEngineConfig config);
  virtual ~BaseSearchEngine() = default;
  BaseSearchEngine(const BaseSearchEngine&) = delete;
  BaseSearchEngine& operator=(const BaseSearchEngine&) = delete;

  /// Fetches and reads the result page of `query`, keeping at most
  /// `max_results` hits. A failed request gives its failed response; other
  /// failures (Sogou's redirect requests) pass through.
  virtual SearchResponse search(const std::string& query, int max_results = 10) = 0;

  SearchEngineConfig& config() { return config_; }
  const SearchEngineConfig& config() const { return config_; }

  /// The call whose cancellation stops the engine's requests (none by
  /// default).
  void set_context(CallContext* context) { context_ = context; }

 protected:
  /// One GET of `url` with `params` through the session: the
  /// configuration's time-out on connect and each wait, the bounds of
  /// web_request.h on the body and the whole fetch, redirects followed, a
  /// status of 400 to 599 a failure. Gives the body decoded as UTF-8
  /// (U+FFFD for bad sequences), or, for any failure of the request, a
  /// response with no results, error "Request failed: {e}" and no metadata.
  std::variant<std::string, SearchResponse> _make_request(const std::string& url,
                                                          const http::Fields& params = {});
  /// A hit with title, URL and content trimmed of Unicode whitespace.
  static SearchResult _create_result(std::string_view title, std::string_view url,
                                     std::string_view content);

  /// The configured time-out in seconds (the web default when unset).
  int timeout_seconds() const;
  CallContext* context() const { return context_; }

 private:
  SearchEngineConfig config_;
  http::Session session_;
  CallContext* context_ = nullptr;
};

/// The value of the attribute, "" when the element lacks it.
std::string attribute(const HtmlNode* element, std::string_view name);

/// `text` without Unicode whitespace at both ends.
std::string trimmed(std::string_view text);

}  // namespace qelo
