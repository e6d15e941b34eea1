// WebSearch: the front that picks a search engine by provider name and
// runs searches on it.
//
// Provider names, looked up lower-cased and untrimmed: "google",
// "duckduckgo", "bing", "baidu", "sogou".
#pragma once

#include <memory>
#include <string>

#include "web_tools/base_engine.h"
#include "web_tools/search_types.h"

namespace qelo {

class CallContext;

class WebSearch {
 public:
  /// Stores `config` and makes its provider's engine; throws
  /// InvalidArgument "Unsupported search provider: {provider}". The
  /// engine's requests stop when `context` is cancelled.
  explicit WebSearch(SearchConfig config, CallContext* context = nullptr);

  /// A new engine for `provider` with its default configuration and the
  /// front's time-out; InvalidArgument when the name is not in the table.
  std::unique_ptr<BaseSearchEngine> _get_engine(const std::string& provider) const;

  /// The engine's search with the configured most hits; its response (or
  /// failure) unchanged.
  SearchResponse search(const std::string& query);

 private:
  SearchConfig config_;
  CallContext* context_;
  std::unique_ptr<BaseSearchEngine> engine_;
};

}  // namespace qelo
