// A page's main content as compact Markdown, and the page-content rule
// that picks Markdown or the HTML summary for a decoded page.
//
// Usage (after the HTTP side has fetched and decoded the page):
//   PageContent page = page_content(text, content_type, final_url);
//   // page.content: Markdown, the HTML summary, or "" (page.url "" too)
//
// Pure functions over text; nothing here logs or touches the network.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

class CallContext;

/// Removes the whitespace other than line feeds at the very start, turns
/// every run of line feeds into one, then removes all whitespace at both
/// ends (Unicode whitespace: no-break and ideographic spaces too; a
/// carriage return is whitespace but no line feed).
std::string clean_markdown(std::string_view markdown);

/// The main content of the page text `html` as Markdown (ATX headings),
/// cleaned by clean_markdown; "" when the page has no main content. Links
/// and images point where they point on the page: relative targets are
/// resolved against the page's first base element with an href, itself
/// resolved against `page_url` (the page's final address), else against
/// `page_url`; with neither they stay as written.
/// Throws only what the extractor or converter may throw (lack of memory).
/// With `context`, throws CallCancelled soon after it is cancelled.
std::string extract_main_content(std::string_view html, std::string_view page_url = {},
                                 const CallContext* context = nullptr);

/// The article extractor's summary of `text`: its main content as HTML,
/// "" when there is none.
std::string page_summary(std::string_view text, const CallContext* context = nullptr);

struct PageContent {
  std::string content;
  std::string url;  ///< the page's final address; "" when content failed
};

/// The content of a fetched page whose body is already decoded to `text`:
/// a page counts as HTML when "<html" occurs in its first 100 characters,
/// or `content_type` (the Content-Type header, "" when absent) contains
/// "text/html", or `content_type` is "" (both tests case-sensitive). HTML
/// gives extract_main_content, its links resolved against `final_url`;
/// other pages, and HTML whose extraction throws, give page_summary. A
/// failing summary gives ("", ""). CallCancelled (with `context`) passes.
PageContent page_content(std::string_view text, std::string_view content_type,
                         std::string final_url, const CallContext* context = nullptr);

}  // namespace qelo
