// The records that carry a web search between the search service and the
// engines: one hit, the front's settings, an engine's request settings and
// the outcome of one search.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "http/query_string.h"

namespace qelo {

/// One hit. Texts are trimmed when the engine makes the hit.
struct SearchResult {
  std::string title;
  std::string url;  ///< empty only for some Google hits
  std::string content;
};

/// The settings of the front (WebSearch).
struct SearchConfig {
  std::string provider;
  int max_results = 10;
  int timeout = 10;  ///< seconds, handed to the engine made
};

/// The request settings of one engine.
struct SearchEngineConfig {
  std::string base_url;                 ///< address of the search page
  std::optional<http::Fields> headers;  ///< sent with every request, in order
  std::optional<int> timeout;           ///< seconds; filled in by the front
};

/// The outcome of one search.
struct SearchResponse {
  std::vector<SearchResult> results;
  /// {"total_results": n} after a result page was read; absent after a
  /// failed request and with Baidu's "No search results found".
  std::optional<Json> metadata;
  /// "Request failed: {e}" or "No search results found".
  std::optional<std::string> error;
};

}  // namespace qelo
