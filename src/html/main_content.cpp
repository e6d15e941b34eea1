/*
 * Turns a decoded page into text. extract_main_content runs the article extractor, picks the base
 * URL and converts the article to Markdown, which clean_markdown compacts. page_content decides
 * whether a page is HTML and falls back from Markdown to the extractor's HTML summary, then to an
 * empty result. Cancellation passes through every fallback; other exceptions only move to the next
 * step.
 */
#include "html/main_content.h"

#include <exception>

#include "core/call_context.h"
#include "core/unicode_space.h"
#include "core/url_reference.h"
#include "core/utf8.h"
#include "html/article.h"
#include "html/markdown.h"
#include "html/selector.h"

namespace qelo {

std::string clean_markdown(std::string_view markdown) {
  // 1. whitespace other than line feeds at the very start
  size_t i = 0;
  // Stops at the first line feed. For "  \n\n# A" i ends at 2, step 2 gives "\n# A", and the trim
  // gives "# A".
  while (i < markdown.size() && markdown[i] != '\n') {
    size_t n = unicode_space_at(markdown, i);
    if (!n) break;
    i += n;
  }
  // 2. runs of line feeds become one
  std::string out;
  out.reserve(markdown.size() - i);
  for (; i < markdown.size(); ++i) {
    // Only adjacent line feeds merge: "a\n\n\nb" becomes "a\nb", but "\n \n" keeps both.
    if (markdown[i] == '\n' && !out.empty() && out.back() == '\n') continue;
    out += markdown[i];
  }
  // 3. and 4. whitespace at both ends
  std::string_view trimmed = trim_unicode_space(out);
  return std::string(trimmed);
}

std::string extract_main_content(std::string_view html, std::string_view page_url,
                                 const CallContext* context) {
  Article article = extract_article(html, context);
  if (!article.content) return "";
  std::string base(page_url);
  // select_one gives the first base with an href. When that href is blank, base stays page_url and
  // later base elements are not consulted.
  if (const HtmlNode* element = select_one(article.doc.root(), "base[href]")) {
    std::string_view href = trim_unicode_space(element->attr("href"));
    // The href is resolved against page_url, so a relative base such as "/docs/" works too.
    if (!href.empty()) base = resolve_url_reference(page_url, href);
  }
  // Checked between extraction and conversion, so a cancelled call skips the Markdown step.
  if (context) context->throw_if_cancelled();
  return clean_markdown(markdown_from_html(*article.content, base));
}

std::string page_summary(std::string_view text, const CallContext* context) {
  return article_html(text, context);
}

namespace {

/// True when `needle` occurs within the first `chars` characters of `text`.
bool occurs_within(std::string_view text, std::string_view needle, size_t chars) {
  size_t end = 0;
  // Decodes one UTF-8 character per step, so the limit counts characters, not bytes. It stops
  // early at the end of the text.
  for (size_t n = 0; n < chars && end < text.size(); ++n) decode_utf8(text, end);
  return text.substr(0, end).find(needle) != std::string_view::npos;
}

}  // namespace

PageContent page_content(std::string_view text, std::string_view content_type,
                         std::string final_url, const CallContext* context) {
  // Case-sensitive: "<HTML" or "TEXT/HTML" don't count. An absent header counts as HTML.
  bool html = occurs_within(text, "<html", 100) ||
              content_type.find("text/html") != std::string_view::npos || content_type.empty();
  if (html) {
    try {
      return {extract_main_content(text, final_url, context), std::move(final_url)};
    } catch (const CallCancelled&) {
      throw;
    } catch (const std::exception&) {
      // fall back to the summary
    }
  }
  try {
    return {page_summary(text, context), std::move(final_url)};
  } catch (const CallCancelled&) {
    throw;
  } catch (const std::exception&) {
    // Both fields are empty: the final URL goes with the failed content.
    return {"", ""};
  }
}

}  // namespace qelo
