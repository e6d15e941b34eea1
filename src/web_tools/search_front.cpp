#include "web_tools/search_front.h"

#include "core/ascii.h"
#include "core/tool_error.h"
#include "web_tools/engines/engines.h"

namespace qelo {
namespace {

template <class Engine>
std::unique_ptr<BaseSearchEngine> make() {
  return std::make_unique<Engine>();
}

struct EngineEntry {
  const char* provider;
  std::unique_ptr<BaseSearchEngine> (*make)();
};

constexpr EngineEntry kEngines[] = {
    {"google", make<GoogleSearchEngine>}, {"duckduckgo", make<DuckDuckGoSearchEngine>},
    {"bing", make<BingSearchEngine>},     {"baidu", make<BaiduSearchEngine>},
    {"sogou", make<SogouSearchEngine>},
};

}  // namespace

WebSearch::WebSearch(SearchConfig config, CallContext* context)
    : config_(std::move(config)), context_(context), engine_(_get_engine(config_.provider)) {}

std::unique_ptr<BaseSearchEngine> WebSearch::_get_engine(const std::string& provider) const {
  std::string name = lower_ascii(provider);
  for (const EngineEntry& entry : kEngines) {
    if (name != entry.provider) continue;
    std::unique_ptr<BaseSearchEngine> engine = entry.make();
    engine->config().timeout = config_.timeout;
    engine->set_context(context_);
    return engine;
  }
  throw InvalidArgument("Unsupported search provider: " + provider);
}

SearchResponse WebSearch::search(const std::string& query) {
  return engine_->search(query, config_.max_results);
}

}  // namespace qelo
