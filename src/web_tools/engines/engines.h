// The five search engines. Each knows its search page (its site root from
// web_settings.h plus its path), its default headers and query parameters,
// and how hits are read from its result page: which elements hold a hit,
// where title, link and snippet are, how links are cleaned and when a hit
// is dropped. Made without a configuration, an engine uses its default one.
#pragma once

#include <optional>

#include "web_tools/base_engine.h"

namespace qelo {

/// Baidu: hits are the "c-container" children of div#content_left; a page
/// without that div gives the error "No search results found". Relative
/// links are completed with the site root.
class BaiduSearchEngine : public BaseSearchEngine {
 public:
  explicit BaiduSearchEngine(std::optional<SearchEngineConfig> config = std::nullopt);
  SearchResponse search(const std::string& query, int max_results = 10) override;
  static SearchEngineConfig default_config();
  const std::string& host_url() const { return host_url_; }

 private:
  std::string host_url_;
};

/// Sogou: hits are ".vrwrap, .rb" boxes with a title, a link and a
/// snippet; "/link?url=" links are resolved by a request of their own
/// (outside the session), whose failure fails the whole search.
class SogouSearchEngine : public BaseSearchEngine {
 public:
  explicit SogouSearchEngine(std::optional<SearchEngineConfig> config = std::nullopt);
  SearchResponse search(const std::string& query, int max_results = 10) override;
  static SearchEngineConfig default_config();
  const std::string& host_url() const { return host_url_; }

 private:
  /// The target of the redirect page at host_url + `link` (fetched within
  /// the bounds of web_request.h); "" when the page names none. Throws
  /// HttpError when the request fails.
  std::string redirect_target(const std::string& link);

  std::string host_url_;
};

/// Bing: "li.b_algo" hits whose link begins with "http".
class BingSearchEngine : public BaseSearchEngine {
 public:
  explicit BingSearchEngine(std::optional<SearchEngineConfig> config = std::nullopt);
  SearchResponse search(const std::string& query, int max_results = 10) override;
  static SearchEngineConfig default_config();
};

/// DuckDuckGo (HTML version): "div.result" hits; "/l/?uddg=" links are
/// unwrapped ("%3A" and "%2F" decoded, nothing else).
class DuckDuckGoSearchEngine : public BaseSearchEngine {
 public:
  explicit DuckDuckGoSearchEngine(std::optional<SearchEngineConfig> config = std::nullopt);
  SearchResponse search(const std::string& query, int max_results = 10) override;
  static SearchEngineConfig default_config();
};

/// Google: "div.g" hits; "/url?q=" links are unwrapped; a hit without a
/// link is kept with an empty URL.
class GoogleSearchEngine : public BaseSearchEngine {
 public:
  explicit GoogleSearchEngine(std::optional<SearchEngineConfig> config = std::nullopt);
  SearchResponse search(const std::string& query, int max_results = 10) override;
  static SearchEngineConfig default_config();
};

/// {"total_results": n}.
Json total_results(size_t n);

/// The header values the engines send.
inline constexpr const char* kChrome122Agent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";
inline constexpr const char* kChrome91Agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/91.0.4472.124 Safari/537.36";
inline constexpr const char* kAcceptHtml =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";

}  // namespace qelo
