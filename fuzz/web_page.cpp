// Fuzz target: a web page as it arrives from the network. The first byte
// picks the Content-Type; the rest is the body, which goes the way every
// fetched page goes (charset decoding, the HTML-or-not rule, the article
// extractor, the Markdown converter, link resolution), and then through
// the search engines' result selectors and text extraction.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "html/dom.h"
#include "html/main_content.h"
#include "html/selector.h"
#include "html/text.h"
#include "http/charset.h"

namespace {

const char* const kContentTypes[] = {
    "",
    "text/html",
    "text/html; charset=utf-8",
    "text/html; charset=gbk",
    "text/html; charset=\"iso-8859-1\"",
    "text/plain",
    "application/json",
    "text/html; charset=x-unknown",
};

// The selectors the result pages are read with.
const char* const kSelectors[] = {
    "div#content_left",
    "div.c-abstract",
    "h3",
    "a",
    "meta",
    "script",
    ".vrwrap, .rb",
    "h3, .pt",
    "a[href]",
    ".str-pd, .ft, .str-text-info, .sp-text, .text-layout",
    "li.b_algo",
    "h2 a",
    "div.b_caption p",
    "div.result",
    "a.result__a",
    "base[href]",
    "div > p",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* type = kContentTypes[data[0] % (sizeof kContentTypes / sizeof *kContentTypes)];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<std::string> content_type;
  if (*type) content_type = type;
  std::string text;
  try {
    text = qelo::http::page_text(body, qelo::http::declared_charset(content_type));
  } catch (const qelo::http::CharsetError&) {
    text = qelo::to_valid_utf8(body);
  }
  qelo::page_content(text, content_type.value_or(""), "https://news.example/a/b/page.html?x=1");

  qelo::HtmlDocument doc = qelo::parse_html(text);
  for (const char* selector : kSelectors) {
    for (const qelo::HtmlNode* node : qelo::select(doc.root(), selector)) {
      qelo::extract_text(node);
      node->attr("href");
    }
  }
  return 0;
}
