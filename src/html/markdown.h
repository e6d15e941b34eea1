// HTML to Markdown (CommonMark with GitHub tables).
//
// Usage:
//   std::string md = markdown_from_html(*article.content);
//
// Blocks: ATX headings ("## Title"), paragraphs, "- " and "1. " lists
// nested by indentation, "> " block quotes, fenced code blocks (the
// language from a "language-x" or "lang-x" class), GitHub tables (the
// first row is the header row; a table of one column or one cell is
// written as its cells' blocks instead), "* * *" rules, images. Inline:
// **strong**, *emphasis*, `code`, [links](href), ![images](src), line
// breaks. Blocks are separated by a blank line. Relative link and image
// targets become full addresses when the page's address is given.
//
// Emphasis markers are only written where they take effect: blanks inside
// the element move outside the markers, and emphasis that could not open
// or close at its place (say "foo**"bar"**") is written as plain text, so
// no marker is left standing inside a word. Text is escaped only where
// Markdown would misread it: "*", "`", "\" before punctuation, "_" at a
// word's edge, "<" before a tag, "&" before an entity, "](" , "|" in
// table cells, and block markers at the start of a line ("# ", "> ",
// "- ", "1. ", rule lines).
//
// Script, style and similar contents, comments, forms and links with
// "javascript:" targets (written as their text) never reach the output;
// images with "data:" sources are left out. The tree is only read; depth
// beyond kMaxMarkdownDepth is written as plain text, so recursion stays
// bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "html/dom.h"

namespace qelo {

/// Nesting depth of elements below which the converter writes plain text.
constexpr size_t kMaxMarkdownDepth = 100;

/// An ordered list's "start" of up to this many digits numbers its items
/// from there; a longer or malformed one numbers them from 1.
constexpr size_t kMaxListStartDigits = 9;

/// The Markdown text of the contents of `node` (an element or document).
/// Link and image targets are resolved against `base_url`, the address of
/// the page (core/url_reference.h); with no base they stay as written.
std::string markdown_from_html(const HtmlNode& node, std::string_view base_url = {});

}  // namespace qelo
