#include "core/utf8.h"
#include "html/selector.h"
#include "html/text.h"
#include "web_tools/engines/engines.h"
#include "web_tools/web_request.h"
#include "web_tools/web_settings.h"

namespace qelo {
namespace {

std::string sogou_root() { return site_root("QELO_SOGOU_URL", "https://www.sogou.com"); }

/// The position of the first "url=" in `text`, any case; npos when none.
size_t find_url_marker(std::string_view text) {
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    char u = text[i], r = text[i + 1], l = text[i + 2];
    if ((u == 'u' || u == 'U') && (r == 'r' || r == 'R') && (l == 'l' || l == 'L') &&
        text[i + 3] == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

/// The address a redirect page's first script hands to
/// window.location.replace("..."), "" when it has none.
std::string script_target(const HtmlNode* script) {
  if (!script) return "";
  std::string code = text_content(script);
  size_t open = code.find("(\"");
  size_t close = code.find("\")");
  if (code.find("window.location.replace") == std::string::npos || open == std::string::npos ||
      close == std::string::npos) {
    return "";
  }
  size_t start = open + 2;
  return close < start ? "" : code.substr(start, close - start);
}

/// The address of the page's first <meta http-equiv="refresh">, quotes
/// stripped; "" when it has none.
std::string refresh_target(const HtmlNode* root) {
  for (const HtmlNode* meta : select(root, "meta")) {
    if (meta->attr("http-equiv") != "refresh") continue;
    std::string content(meta->attr("content"));
    size_t at = find_url_marker(content);
    if (at == std::string::npos) return "";
    std::string_view target = std::string_view(content).substr(at + 4);
    while (!target.empty() && (target.front() == '\'' || target.front() == '"')) {
      target.remove_prefix(1);
    }
    while (!target.empty() && (target.back() == '\'' || target.back() == '"')) {
      target.remove_suffix(1);
    }
    return std::string(target);
  }
  return "";
}

}  // namespace

SearchEngineConfig SogouSearchEngine::default_config() {
  SearchEngineConfig config;
  config.base_url = sogou_root() + "/web";
  config.headers = http::Fields{{"User-Agent", kChrome91Agent}};
  return config;
}

SogouSearchEngine::SogouSearchEngine(std::optional<SearchEngineConfig> config)
    : BaseSearchEngine(config ? std::move(*config) : default_config()), host_url_(sogou_root()) {}

std::string SogouSearchEngine::redirect_target(const std::string& link) {
  http::Request request = bounded_request(host_url_ + link, web_timeout_seconds());
  request.headers = config().headers.value_or(http::Fields{});
  http::Response response = http::get(request, context());
  HtmlDocument doc = parse_html(to_valid_utf8(response.body));
  std::string target = script_target(select_one(doc.root(), "script"));
  if (target.empty()) target = refresh_target(doc.root());
  return target;
}

SearchResponse SogouSearchEngine::search(const std::string& query, int max_results) {
  auto page = _make_request(config().base_url, {{"query", query}});
  if (auto* failed = std::get_if<SearchResponse>(&page)) return std::move(*failed);
  HtmlDocument doc = parse_html(std::get<std::string>(page));
  static const Selector boxes(".vrwrap, .rb");
  static const Selector titles("h3, .pt");
  static const Selector links("a[href]");
  static const Selector snippets(".str-pd, .ft, .str-text-info, .sp-text, .text-layout");

  std::vector<SearchResult> results;
  for (const HtmlNode* box : select(doc.root(), boxes)) {
    const HtmlNode* title_element = select_one(box, titles);
    const HtmlNode* link_element = select_one(box, links);
    const HtmlNode* snippet_element = select_one(box, snippets);
    if (!title_element || !link_element || !snippet_element) continue;
    std::string title = extract_text(title_element);
    std::string link = attribute(link_element, "href");
    std::string snippet = extract_text(snippet_element);
    if (link.starts_with("/link?url=")) {
      std::string target = redirect_target(link);
      if (!target.empty()) link = target;
    }
    if (!title.empty() && !link.empty() && !snippet.empty()) {
      results.push_back(_create_result(title, link, snippet));
    }
    if (static_cast<long>(results.size()) >= max_results) break;
  }
  size_t n = results.size();
  return SearchResponse{std::move(results), total_results(n), std::nullopt};
}

}  // namespace qelo
