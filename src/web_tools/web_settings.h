// Settings of the web tools, read from the environment.
//
// Each search engine's site root (scheme://host[:port], no "/" at the end):
//   QELO_BAIDU_URL       default https://www.baidu.com
//   QELO_SOGOU_URL       default https://www.sogou.com
//   QELO_BING_URL        default https://www.bing.com
//   QELO_DUCKDUCKGO_URL  default https://html.duckduckgo.com
//   QELO_GOOGLE_URL      default https://www.google.com
// Time-outs in whole seconds, each bounding the connect and every wait for
// data (never a whole transfer):
//   QELO_WEB_TIMEOUT       searches, Sogou's redirects and page fetches, default 10
//   QELO_DOWNLOAD_TIMEOUT  downloads, default 30
// The whole of one fetch of a page (connect, redirects, body), in whole
// seconds (web_request.h):
//   QELO_PAGE_DEADLINE     page fetches, search hits, the engines' result
//                          pages and Sogou's redirects, default 30
// An empty or unset variable gives the default; so does a time-out that is
// not a whole number of at least 1.
#pragma once

#include <string>

namespace qelo {

inline constexpr int kWebTimeoutSeconds = 10;
inline constexpr int kDownloadTimeoutSeconds = 30;
inline constexpr int kPageDeadlineSeconds = 30;

/// The site root in `variable`, or `fallback`; one trailing "/" is dropped.
std::string site_root(const char* variable, const char* fallback);

/// The whole number of seconds in `variable`, or `fallback`.
int timeout_setting(const char* variable, int fallback);

/// QELO_WEB_TIMEOUT, default kWebTimeoutSeconds.
int web_timeout_seconds();

/// QELO_DOWNLOAD_TIMEOUT, default kDownloadTimeoutSeconds.
int download_timeout_seconds();

/// QELO_PAGE_DEADLINE, default kPageDeadlineSeconds.
int page_deadline_seconds();

}  // namespace qelo
