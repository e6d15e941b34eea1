#include "html/selector.h"
#include "html/text.h"
#include "web_tools/engines/engines.h"
#include "web_tools/web_settings.h"

namespace qelo {
namespace {

std::string baidu_root() { return site_root("QELO_BAIDU_URL", "https://www.baidu.com"); }

/// The snippet of a hit box: its "c-abstract" div, else its first div,
/// else its whole text less the first occurrence of the title.
std::string snippet_of(const HtmlNode* box, const std::string& title) {
  if (const HtmlNode* abstract = select_one(box, "div.c-abstract")) return extract_text(abstract);
  if (const HtmlNode* div = select_one(box, "div")) return extract_text(div);
  std::string whole = trimmed(text_content(box));
  size_t at = whole.find(title);
  if (at == std::string::npos) return "";
  whole.erase(at, title.size());
  return trimmed(whole);
}

}  // namespace

SearchEngineConfig BaiduSearchEngine::default_config() {
  std::string root = baidu_root();
  SearchEngineConfig config;
  config.base_url = root + "/s";
  config.headers = http::Fields{
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8"},
      {"Content-Type", "text/html; charset=utf-8"},
      {"User-Agent", kChrome122Agent},
      {"Referer", root + "/"},
      {"Accept-Encoding", "gzip, deflate"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8"},
  };
  return config;
}

BaiduSearchEngine::BaiduSearchEngine(std::optional<SearchEngineConfig> config)
    : BaseSearchEngine(config ? std::move(*config) : default_config()), host_url_(baidu_root()) {}

SearchResponse BaiduSearchEngine::search(const std::string& query, int max_results) {
  auto page = _make_request(
      config().base_url,
      {{"wd", query}, {"ie", "utf-8"}, {"tn", "baidu"}, {"rn", std::to_string(max_results)}});
  if (auto* failed = std::get_if<SearchResponse>(&page)) return std::move(*failed);
  HtmlDocument doc = parse_html(std::get<std::string>(page));
  const HtmlNode* left = select_one(doc.root(), "div#content_left");
  if (!left) return SearchResponse{{}, std::nullopt, std::string("No search results found")};

  std::vector<SearchResult> results;
  for (const HtmlNode* box : left->element_children()) {
    if (!box->has_class("c-container")) continue;
    const HtmlNode* heading = select_one(box, "h3");
    const HtmlNode* anchor = heading ? select_one(heading, "a") : nullptr;
    if (!anchor) continue;
    std::string title = extract_text(heading);
    std::string link = attribute(anchor, "href");
    std::string snippet = snippet_of(box, title);
    if (!link.empty() && link.front() == '/') link = host_url_ + link;
    if (!title.empty() && !link.empty()) results.push_back(_create_result(title, link, snippet));
    if (static_cast<long>(results.size()) >= max_results) break;
  }
  size_t n = results.size();
  return SearchResponse{std::move(results), total_results(n), std::nullopt};
}

Json total_results(size_t n) {
  Json metadata = Json::object();
  metadata["total_results"] = n;
  return metadata;
}

}  // namespace qelo
