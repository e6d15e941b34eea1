// Bing, DuckDuckGo and Google: one hit per box, title and link required,
// the snippet optional, links cleaned and filtered per engine.
#include "html/selector.h"
#include "html/text.h"
#include "web_tools/engines/engines.h"
#include "web_tools/web_settings.h"

namespace qelo {
namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    out.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  return out.append(text);
}

/// `link` without `prefix`, cut at its first "&"; unchanged when it does
/// not begin with `prefix`.
std::string unwrap(const std::string& link, std::string_view prefix) {
  if (!link.starts_with(prefix)) return link;
  std::string rest = link.substr(prefix.size());
  return rest.substr(0, rest.find('&'));
}

/// Where each engine keeps a hit's parts, and what it does to a link.
struct BoxLayout {
  const char* box;
  const char* title;
  const char* link;
  const char* snippet;
  std::string (*clean)(const std::string& link);
  bool (*keep)(const std::string& link);
};

SearchResponse read_boxes(const BoxLayout& layout, const std::string& page, int max_results,
                          SearchResult (*make)(std::string_view, std::string_view,
                                               std::string_view)) {
  HtmlDocument doc = parse_html(page);
  std::vector<SearchResult> results;
  for (const HtmlNode* box : select(doc.root(), layout.box)) {
    const HtmlNode* title_element = select_one(box, layout.title);
    const HtmlNode* link_element = select_one(box, layout.link);
    if (!title_element || !link_element) continue;
    std::string link = layout.clean(attribute(link_element, "href"));
    if (!layout.keep(link)) continue;
    results.push_back(
        make(extract_text(title_element), link, extract_text(select_one(box, layout.snippet))));
    if (static_cast<long>(results.size()) >= max_results) break;
  }
  size_t n = results.size();
  return SearchResponse{std::move(results), total_results(n), std::nullopt};
}

std::string as_is(const std::string& link) { return link; }
bool web_link(const std::string& link) { return link.starts_with("http"); }

std::string duckduckgo_link(const std::string& link) {
  if (!link.starts_with("/l/?uddg=")) return link;
  return replace_all(replace_all(unwrap(link, "/l/?uddg="), "%3A", ":"), "%2F", "/");
}

std::string google_link(const std::string& link) { return unwrap(link, "/url?q="); }
bool google_keeps(const std::string& link) { return link.empty() || web_link(link); }

http::Fields english_headers() {
  return {{"User-Agent", kChrome91Agent},
          {"Accept", kAcceptHtml},
          {"Accept-Language", "en-US,en;q=0.5"}};
}

}  // namespace

SearchEngineConfig BingSearchEngine::default_config() {
  SearchEngineConfig config;
  config.base_url = site_root("QELO_BING_URL", "https://www.bing.com") + "/search";
  config.headers = http::Fields{{"User-Agent", kChrome122Agent}, {"Accept", kAcceptHtml}};
  return config;
}

BingSearchEngine::BingSearchEngine(std::optional<SearchEngineConfig> config)
    : BaseSearchEngine(config ? std::move(*config) : default_config()) {}

SearchResponse BingSearchEngine::search(const std::string& query, int max_results) {
  auto page =
      _make_request(config().base_url, {{"q", query}, {"count", std::to_string(max_results)}});
  if (auto* failed = std::get_if<SearchResponse>(&page)) return std::move(*failed);
  static const BoxLayout layout{"li.b_algo", "h2", "h2 a", "div.b_caption p", as_is, web_link};
  return read_boxes(layout, std::get<std::string>(page), max_results, _create_result);
}

SearchEngineConfig DuckDuckGoSearchEngine::default_config() {
  SearchEngineConfig config;
  config.base_url = site_root("QELO_DUCKDUCKGO_URL", "https://html.duckduckgo.com") + "/html/";
  config.headers = english_headers();
  return config;
}

DuckDuckGoSearchEngine::DuckDuckGoSearchEngine(std::optional<SearchEngineConfig> config)
    : BaseSearchEngine(config ? std::move(*config) : default_config()) {}

SearchResponse DuckDuckGoSearchEngine::search(const std::string& query, int max_results) {
  auto page = _make_request(config().base_url, {{"q", query}});
  if (auto* failed = std::get_if<SearchResponse>(&page)) return std::move(*failed);
  static const BoxLayout layout{"div.result",    "h2",    "a.result__a", "a.result__snippet",
                                duckduckgo_link, web_link};
  return read_boxes(layout, std::get<std::string>(page), max_results, _create_result);
}

SearchEngineConfig GoogleSearchEngine::default_config() {
  SearchEngineConfig config;
  config.base_url = site_root("QELO_GOOGLE_URL", "https://www.google.com") + "/search";
  config.headers = english_headers();
  return config;
}

GoogleSearchEngine::GoogleSearchEngine(std::optional<SearchEngineConfig> config)
    : BaseSearchEngine(config ? std::move(*config) : default_config()) {}

SearchResponse GoogleSearchEngine::search(const std::string& query, int max_results) {
  auto page = _make_request(config().base_url, {{"q", query}});
  if (auto* failed = std::get_if<SearchResponse>(&page)) return std::move(*failed);
  static const BoxLayout layout{"div.g", "h3", "a", "div.VwiC3b", google_link, google_keeps};
  return read_boxes(layout, std::get<std::string>(page), max_results, _create_result);
}

}  // namespace qelo
