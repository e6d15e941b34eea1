// The article extractor: finds the main content of a web page.
//
// Usage:
//   Article article = extract_article(page_text);
//   if (article.content) markdown_from_html(*article.content);
//   std::string summary = article_html(page_text);   // the same, as HTML
//
// A Readability-style scorer. The page is cleaned first (code, forms,
// hidden elements, navigation and blocks whose class or id names them
// boilerplate), loose text beside blocks is wrapped into paragraphs, and
// every paragraph of 25 characters or more gives its parent, grandparent
// and a few more ancestors a score from its length and its commas. Each
// scored block starts from a bias by tag and by class/id hints and ends
// scaled by the share of its text that is not link text. The best block,
// possibly raised to a common ancestor of near-equal rivals, is joined by
// those siblings that score nearly as well or read as prose, and the
// result is cleaned again conditionally (lists of links, image galleries,
// short link-heavy blocks, share and related boxes). When that leaves
// less than a page of text, the search is repeated with the cleaning rules
// relaxed one by one, and the longest result wins.
//
// Pure and single-threaded; the tree is changed in place.
#pragma once

#include <string>
#include <string_view>

#include "html/dom.h"

namespace qelo {

class CallContext;

struct Article {
  /// The parsed page; it owns the content's nodes.
  HtmlDocument doc;
  /// A div element outside the page's tree that holds the article's
  /// blocks; nullptr when the page has no text at all.
  HtmlNode* content = nullptr;
  /// The page's title (its title element, trimmed); "" when none.
  std::string title;
};

/// Finds the main content of the UTF-8 page text `page`. Never fails but
/// for lack of memory, and CallCancelled once `context` (when given) is
/// cancelled: it is looked at between the steps of every attempt. Script
/// and style contents are not even parsed.
Article extract_article(std::string_view page, const CallContext* context = nullptr);

/// The main content of the page text `page` as HTML (the article's div
/// with its contents); "" when there is none.
std::string article_html(std::string_view page, const CallContext* context = nullptr);

}  // namespace qelo
