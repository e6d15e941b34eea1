/*
 * Converts an HTML node tree into Markdown text. Converter::blocks walks a node's children and
 * sends block elements to block, which renders headings, lists, quotes, preformatted code, tables
 * and rules. Everything else is gathered through inline_node into an inline run, which
 * finish_inline turns into a paragraph, and the parts are joined by blank lines. Text is escaped
 * as it enters a run, and emphasis is first written as placeholder byte pairs that
 * resolve_emphasis turns into "*" or "**" once the neighbouring characters are known. The flags
 * in_table_, in_link_, strong_ and emphasis_ carry context down the recursion, and subtrees deeper
 * than kMaxMarkdownDepth fall back to plain text.
 */
#include "html/markdown.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/unicode_space.h"
#include "core/url_reference.h"
#include "core/utf8.h"
#include "html/text.h"

namespace qelo {

namespace {

using Words = std::initializer_list<std::string_view>;

template <size_t N>
bool in(std::string_view word, const std::string_view (&list)[N]) {
  return in_list(word, list);
}

/// Never written: code, forms, media without text, document metadata.
constexpr std::string_view kSkipped[] = {
    "script", "style", "noscript", "template", "head",   "title",    "meta",   "link",
    "button", "input", "select",   "textarea", "svg",    "canvas",   "iframe", "object",
    "embed",  "audio", "video",    "map",      "dialog", "datalist", "option"};
// Elements listed here end the pending inline run in blocks() and are rendered on their own; any
// other element is treated as inline.
constexpr std::string_view kBlocks[] = {
    "p",      "div",        "section", "article", "main",    "header",     "footer", "aside",
    "nav",    "h1",         "h2",      "h3",      "h4",      "h5",         "h6",     "ul",
    "ol",     "li",         "dl",      "dt",      "dd",      "blockquote", "pre",    "table",
    "figure", "figcaption", "hr",      "address", "details", "summary",    "center", "fieldset",
    "form",   "body",       "html",    "tr",      "td",      "th",         "thead",  "tbody",
    "tfoot",  "caption",    "menu",    "legend",  "hgroup",  "picture"};

bool is_block(const HtmlNode& n) { return n.is_element() && in(n.name, kBlocks); }
bool is_skipped(const HtmlNode& n) {
  // HTML comments are dropped along with the skipped elements.
  return n.type == HtmlNodeType::Comment || (n.is_element() && in(n.name, kSkipped));
}
// Gives 1 to 6 for "h1" to "h6" and 0 for anything else, so block() can use the result directly as
// a condition; "h7" gives 0.
int heading_level(const HtmlNode& n) {
  if (n.is_element() && n.name.size() == 2 && n.name[0] == 'h' && n.name[1] >= '1' &&
      n.name[1] <= '6')
    return n.name[1] - '0';
  return 0;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Four ranges that together cover the 32 ASCII punctuation characters.
bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

/// Placeholders for emphasis markers until their neighbours are known.
constexpr char kOpen = '\x01';
// Each placeholder is followed by a kind byte, 'S' for strong or 'E' for emphasis, so every marker
// takes two bytes in the run.
constexpr char kClose = '\x02';

// Returns a fence one longer than the longest run of fence_char in text, but at least at_least
// long. For example, "a``b" with at_least 1 gives "```".
std::string longest_run_fence(std::string_view text, char fence_char, size_t at_least) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == fence_char ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max(at_least, longest + 1), fence_char);
}

// Turns every run of ASCII whitespace into one space and drops whitespace at both ends, because a
// leading run finds out empty and a trailing run is never written. For example, "  a \n b " gives
// "a b".
std::string collapse_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (is_ascii_space(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------- emphasis

/// The code point that ends before `end` in `s` (0 at the start).
char32_t char_before(std::string_view s, size_t end) {
  // Steps back to the start of the last code point, so a multi-byte character is read whole. A
  // result of 0 means the string start, and an undecodable sequence reads as U+FFFD.
  if (end == 0) return 0;
  size_t i = utf8_char_start(s, end - 1);
  long c = decode_utf8(s, i);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

char32_t char_at(std::string_view s, size_t i) {
  // Past the end gives 0, which is_space_or_end treats as the edge of the text.
  if (i >= s.size()) return 0;
  long c = decode_utf8(s, i);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool is_space_or_end(char32_t c) { return c == 0 || c == '\n' || is_unicode_space(c); }
bool is_punctuation(char32_t c) {
  if (c < 0x80) return is_ascii_punct(static_cast<char>(c));
  return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || c == 0xA1 || c == 0xBF ||
         c == 0xAB || c == 0xBB || c == 0xB7;
}

/// Replaces the placeholder pairs in `s` by "**"/"*" where the emphasis
/// takes effect, moving blanks out of it, and drops them elsewhere.
std::string resolve_emphasis(std::string_view s) {
  // Without any placeholder the text is returned as it is.
  if (s.find(kOpen) == std::string_view::npos) return std::string(s);
  struct Open {
    std::string text;
    char kind;
  };
  // The bottom entry collects finished output, and each higher entry collects the text of one
  // emphasis that is still open.
  std::vector<Open> stack(1);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == kOpen && i + 1 < s.size()) {
      stack.push_back({"", s[++i]});
      continue;
    }
    // The size check keeps a close with no matching open from popping the bottom entry.
    if (c == kClose && i + 1 < s.size() && stack.size() > 1) {
      ++i;
      Open open = std::move(stack.back());
      stack.pop_back();
      std::string& parent = stack.back().text;
      std::string_view core = open.text;
      // Blanks and line feeds at the edges of the emphasised text go outside the markers. For
      // example, " bold " becomes " " + "**bold**" + " ", since a marker next to a blank would not
      // take effect.
      size_t lead_end = core.find_first_not_of(" \n");
      std::string_view lead =
          core.substr(0, lead_end == std::string_view::npos ? core.size() : lead_end);
      core.remove_prefix(lead.size());
      size_t trail_start = core.find_last_not_of(" \n");
      std::string_view trail =
          core.substr(trail_start == std::string_view::npos ? 0 : trail_start + 1);
      core.remove_suffix(trail.size());
      parent += lead;
      // An emphasis that holds only blanks gets no markers at all.
      if (core.empty()) {
        parent += trail;
        continue;
      }
      // The character after the close: the trail's, or the next real one.
      size_t k = i + 1;
      while (k + 1 < s.size() && (s[k] == kOpen || s[k] == kClose)) k += 2;
      char32_t after = !trail.empty() ? U' ' : char_at(s, k);
      char32_t before = char_before(parent, parent.size());
      char32_t first = char_at(core, 0);
      char32_t last = char_before(core, core.size());
      // A marker beside punctuation on its inner side needs a blank, an edge or punctuation on its
      // outer side. For example, "a(x)b" with "(x)" bolded fails both tests, so "(x)" is written
      // without markers.
      bool opens = !is_punctuation(first) || is_space_or_end(before) || is_punctuation(before);
      bool closes = !is_punctuation(last) || is_space_or_end(after) || is_punctuation(after);
      // A marker beside a literal "*" would merge with it.
      // Markers beside a literal "*" (written unescaped only between
      // blanks) or beside another emphasis's markers would merge with them.
      // Markers of emphasis nested inside are fine: "***both***".
      bool clash = (core.size() > 1 && core[0] == '*' && core[1] == ' ') ||
                   (core.size() > 1 && core.back() == '*' && core[core.size() - 2] == ' ') ||
                   (!parent.empty() && parent.back() == '*') || after == '*';
      if (opens && closes && !clash) {
        // 'S' becomes "**" and any other kind becomes "*".
        const char* marker = open.kind == 'S' ? "**" : "*";
        parent += marker;
        parent += core;
        parent += marker;
      } else {
        parent += core;
      }
      parent += trail;
      continue;
    }
    stack.back().text += c;
  }
  // Unbalanced placeholders (none are made) would leave their text as is.
  while (stack.size() > 1) {
    std::string text = std::move(stack.back().text);
    stack.pop_back();
    stack.back().text += text;
  }
  return std::move(stack.back().text);
}

// ---------------------------------------------------------------- escaping

bool entity_follows(std::string_view s, size_t i) {
  // Detects an entity-like "&name;", "&#123;" or "&#x1F;": at least one letter or digit, then ';'.
  // For example, "&amp;" is detected and later escaped to "\&amp;", so it stays literal, while "&
  // b" and "&#;" are not detected.
  size_t k = i + 1;
  if (k < s.size() && s[k] == '#') {
    ++k;
    if (k < s.size() && (s[k] == 'x' || s[k] == 'X')) ++k;
  }
  size_t start = k;
  while (k < s.size() && is_ascii_alnum(s[k])) ++k;
  return k > start && k < s.size() && s[k] == ';';
}

/// `text` with the characters escaped that Markdown would read as syntax
/// inside a line. `prev` is the character before it (0 at a line start).
void append_escaped(std::string& out, std::string_view text, char prev, bool in_table) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A '*' or '_' at the end of the text is judged as if a letter followed it.
    char next = i + 1 < text.size() ? text[i + 1] : 'x';  // unknown: assume a letter
    // At a line start (prev 0) the character before is taken as a blank.
    char before = i > 0 ? text[i - 1] : (prev ? prev : ' ');
    bool escape = false;
    switch (c) {
      case '\\': escape = is_ascii_punct(next); break;
      case '`': escape = true; break;
      // '*' stays unescaped only between two ASCII blanks, as in "a * b"; the clash test in
      // resolve_emphasis relies on this.
      case '*': escape = !(is_ascii_space(before) && is_ascii_space(next)); break;
      case '_':
        // '_' stays unescaped inside a word, as in "snake_case", or between blanks.
        escape = !(is_ascii_alnum(before) && is_ascii_alnum(next)) &&
                 !(is_ascii_space(before) && is_ascii_space(next));
        break;
      // '<' is escaped only where it could start a tag, comment or autolink, so "a < b" stays
      // unchanged.
      case '<': escape = is_ascii_alnum(next) || next == '/' || next == '!' || next == '?'; break;
      case '&': escape = entity_follows(text, i); break;
      // ']' is escaped only where it could close a link text, right before '('.
      case ']': escape = next == '('; break;
      // '~' is escaped only when it is part of a run of two or more.
      case '~': escape = next == '~' || before == '~'; break;
      // '|' is escaped only inside table cells, where it would split a column.
      case '|': escape = in_table; break;
      default: break;
    }
    if (escape) out += '\\';
    out += c;
  }
}

/// `line` with a backslash inserted before position `at`.
std::string backslash_at(std::string_view line, size_t at) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line.substr(0, at));
  out += '\\';
  out.append(line.substr(at));
  return out;
}

/// Escapes what would open a block at the start of `line`.
std::string escape_line_start(std::string_view line) {
  std::string out(line);
  if (line.empty()) return out;
  char c = line[0];
  auto followed_by_space = [&](size_t k) { return k >= line.size() || line[k] == ' '; };
  // A run of one to six "#" followed by a blank or the line end would read as a heading.
  // "#hashtag" and seven hashes stay as they are.
  if (c == '#') {
    size_t k = line.find_first_not_of('#');
    if (k == std::string_view::npos || (k <= 6 && followed_by_space(k)))
      return backslash_at(line, 0);
  } else if (c == '>' || ((c == '-' || c == '+') && followed_by_space(1))) {
    return backslash_at(line, 0);
  } else if (c >= '0' && c <= '9') {
    size_t k = line.find_first_not_of("0123456789");
    if (k != std::string_view::npos && k <= 9 && (line[k] == '.' || line[k] == ')') &&
        followed_by_space(k + 1))
      return backslash_at(line, k);
  } else if (c == '[' && line.find("]:") != std::string_view::npos) {
    return backslash_at(line, 0);
  }
  // Rules and setext underlines: a line of "-", "=", "_" or "*" (and blanks).
  if (c == '-' || c == '=' || c == '_' || c == '*') {
    // Examples: "---", "- - -", "===" and "* * *" all consist only of that character and blanks.
    bool rule = line.find_first_not_of(std::string(1, c) + " ") == std::string_view::npos;
    if (rule) return backslash_at(line, 0);
  }
  // Backtick fences need no check here, because append_escaped escapes every backtick.
  if (line.rfind("~~~", 0) == 0) return backslash_at(line, 0);
  return out;
}

/// `label` with its unpaired "[" and "]" escaped (images keep theirs).
std::string escape_unpaired_brackets(std::string_view label) {
  // Matches brackets with a stack and skips each backslash together with the character after it.
  // For example, "a]b[c" gives "a\]b\[c", while "[x]" stays as it is.
  std::vector<size_t> open, unpaired;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '\\') {
      ++i;
    } else if (label[i] == '[') {
      open.push_back(i);
    } else if (label[i] == ']') {
      if (open.empty()) {
        unpaired.push_back(i);
      } else {
        open.pop_back();
      }
    }
  }
  // Opens that were never closed are unpaired too; sorting merges the two lists into one position
  // order for the copy loop.
  unpaired.insert(unpaired.end(), open.begin(), open.end());
  std::sort(unpaired.begin(), unpaired.end());
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < label.size(); ++i) {
    if (next < unpaired.size() && unpaired[next] == i) {
      out += '\\';
      ++next;
    }
    out += label[i];
  }
  return out;
}

/// Link and image targets: blanks and unbalanced parentheses need <...>.
std::string link_destination(std::string_view href) {
  // A target with no blank, "<", ">" or line feed and with as many "(" as ")" is written bare.
  // Otherwise it is wrapped in "<…>", with "<" and ">" escaped and line feeds dropped; for
  // example, "/a b" gives "</a b>".
  std::string dest(trim_unicode_space(href));
  bool plain =
      dest.find_first_of(" <>\n") == std::string::npos &&
      std::count(dest.begin(), dest.end(), '(') == std::count(dest.begin(), dest.end(), ')');
  if (plain) return dest;
  std::string out = "<";
  for (char c : dest) {
    if (c == '\n') continue;
    if (c == '<' || c == '>') out += '\\';
    out += c;
  }
  return out + ">";
}

// ---------------------------------------------------------------- converter

class Converter {
 public:
  // base_url_ is a view, so the caller's string must outlive the Converter; markdown_from_html
  // uses it only within the call.
  explicit Converter(std::string_view base_url) : base_url_(base_url) {}

  // For example, a div holding "text <b>x</b>" followed by a p gives the run "text **x**", then
  // the p's block, joined by one blank line. Empty parts are dropped, so no extra blank lines
  // appear.
  std::string blocks(const HtmlNode& parent, size_t depth) {
    std::vector<std::string> parts;
    std::string run;  // the pending inline run
    auto flush = [&] {
      std::string paragraph = finish_inline(run);
      if (!paragraph.empty()) parts.push_back(std::move(paragraph));
      run.clear();
    };
    for (const HtmlNode* c = parent.first_child; c; c = c->next_sibling) {
      if (is_skipped(*c)) continue;
      if (c->is_element() && is_block(*c)) {
        flush();
        std::string block = this->block(*c, depth + 1);
        if (!block.empty()) parts.push_back(std::move(block));
      } else {
        // Text and inline elements keep building the same run until the next block element or the
        // end.
        inline_node(*c, run, depth + 1);
      }
    }
    flush();
    std::string out;
    for (const std::string& p : parts) {
      if (!out.empty()) out += "\n\n";
      out += p;
    }
    return out;
  }

 private:
  std::string block(const HtmlNode& e, size_t depth) {
    // Past the depth limit the whole subtree becomes one escaped line of text, which stops further
    // recursion.
    if (depth > kMaxMarkdownDepth) return finish_plain(text_content(&e));
    if (int level = heading_level(e)) {
      std::string text = inline_children(e, depth);
      // Line feeds from br tags become blanks so the heading stays on one line, for example "##
      // What comes next". A heading with no text is dropped.
      std::replace(text.begin(), text.end(), '\n', ' ');
      if (text.empty()) return "";
      return std::string(static_cast<size_t>(level), '#') + " " + text;
    }
    if (e.is("ul") || e.is("ol") || e.is("menu")) return list(e, depth);
    // Quoted lines get "> " and empty lines inside the quote get ">", so a blank line does not end
    // the quote.
    if (e.is("blockquote")) return prefix_lines(blocks(e, depth), "> ", ">");
    if (e.is("pre")) return code_block(e);
    if (e.is("table")) return table(e, depth);
    if (e.is("hr")) return "* * *";
    // Other blocks such as p, div and section are rendered through their children.
    return blocks(e, depth);
  }

  std::string list(const HtmlNode& e, size_t depth) {
    bool ordered = e.is("ol");
    long number = 1;
    if (ordered) {
      std::string_view start = e.attr("start");
      // Up to kMaxListStartDigits digits; anything else (a sign, 20 digits
      // that no long holds) keeps the list at 1.
      long n = 0;
      // For example, start="5" numbers the items 5., 6., and so on.
      auto [end, err] = std::from_chars(start.data(), start.data() + start.size(), n);
      if (!start.empty() && start.size() <= kMaxListStartDigits && start[0] >= '0' &&
          start[0] <= '9' && err == std::errc() && end == start.data() + start.size()) {
        number = n;
      }
    }
    std::string out;
    for (const HtmlNode* c = e.first_child; c; c = c->next_sibling) {
      if (is_skipped(*c)) continue;
      std::string content;
      if (c->is("li")) {
        content = blocks(*c, depth + 1);
      } else if (c->is_element()) {
        content = block(*c, depth + 1);  // stray content between items
        if (!content.empty()) {
          if (!out.empty()) out += "\n";
          out += content;
        }
        continue;
      } else {
        continue;  // text between items: blanks in practice
      }
      if (content.empty()) continue;
      // Continuation lines are indented by the marker's width, for example four blanks after "10.
      // ", so nested blocks stay inside the item.
      std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
      if (!out.empty()) out += "\n";
      out += prefix_lines(content, marker, "", std::string(marker.size(), ' '));
    }
    return out;
  }

  /// Prefixes the first line with `first`, later non-empty lines with
  /// `rest` (`rest_empty` for empty lines).
  static std::string prefix_lines(std::string_view text, std::string_view first,
                                  std::string_view rest_empty, std::string_view rest = {}) {
    // The loop runs while start <= size, so text ending in "\n" yields a final empty line that
    // gets rest_empty. For example, with "> " and ">", "a\n\nb" becomes "> a\n>\n> b".
    if (text.empty()) return "";
    if (rest.empty()) rest = first;
    std::string out;
    size_t start = 0;
    bool first_line = true;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!first_line) out += '\n';
      if (first_line) {
        out += first;
      } else if (line.empty()) {
        out += rest_empty;
      } else {
        out += rest;
      }
      out += line;
      first_line = false;
      start = end + 1;
    }
    return out;
  }

  static std::string code_block(const HtmlNode& pre) {
    std::string code = text_content(&pre);
    // Only line feeds are stripped at the front, so the first line's indentation survives.
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r' || code.back() == ' '))
      code.pop_back();
    while (!code.empty() && code.front() == '\n') code.erase(0, 1);
    // Preformatted text holding only blanks gives no block.
    if (trim_unicode_space(code).empty()) return "";
    std::string language;
    const HtmlNode* code_el =
        pre.first_child && pre.first_child->is("code") ? pre.first_child : nullptr;
    // The pre element is checked first and its first child code element second, so a language on
    // the code element overwrites one on the pre.
    for (const HtmlNode* e : {&pre, code_el}) {
      if (!e) continue;
      std::string_view cls = e->attr("class");
      for (std::string_view prefix : {"language-", "lang-"}) {
        size_t at = cls.find(prefix);
        // The prefix must start a class token: class="hl language-cpp" gives "cpp".
        if (at != std::string_view::npos && (at == 0 || cls[at - 1] == ' ')) {
          size_t from = at + prefix.size();
          size_t end = cls.find(' ', from);
          language =
              std::string(cls.substr(from, end == std::string_view::npos ? end : end - from));
        }
      }
    }
    // The fence is at least three backticks and longer than any backtick run in the code, so the
    // code cannot close it early.
    std::string fence = longest_run_fence(code, '`', 3);
    return fence + language + "\n" + code + "\n" + fence;
  }

  std::string table(const HtmlNode& t, size_t depth) {
    std::vector<std::vector<const HtmlNode*>> rows;
    size_t columns = 0;
    // Only td and th children count as cells, and a row's width is the sum of its spans; columns
    // keeps the widest row.
    auto add_row = [&](const HtmlNode& tr) {
      std::vector<const HtmlNode*> cells;
      for (const HtmlNode* c = tr.first_child; c; c = c->next_sibling) {
        if (c->is("td") || c->is("th")) cells.push_back(c);
      }
      if (cells.empty()) return;
      size_t width = 0;
      for (const HtmlNode* c : cells) width += span_of(*c);
      columns = std::max(columns, width);
      rows.push_back(std::move(cells));
    };
    std::string caption;
    // Rows are taken from direct tr children and from tr inside thead, tbody and tfoot.
    for (const HtmlNode* c = t.first_child; c; c = c->next_sibling) {
      if (c->is("tr")) add_row(*c);
      if (c->is("thead") || c->is("tbody") || c->is("tfoot")) {
        for (const HtmlNode* r = c->first_child; r; r = r->next_sibling) {
          if (r->is("tr")) add_row(*r);
        }
      }
      if (c->is("caption")) caption = inline_children(*c, depth);
    }
    // A table without cells contributes only its caption.
    if (rows.empty()) return caption;
    if (columns <= 1) {  // a layout box: its cells' blocks
      std::vector<std::string> parts;
      if (!caption.empty()) parts.push_back(caption);
      for (const auto& row : rows) {
        for (const HtmlNode* cell : row) {
          std::string b = blocks(*cell, depth);
          if (!b.empty()) parts.push_back(std::move(b));
        }
      }
      std::string out;
      for (const std::string& p : parts) out += (out.empty() ? "" : "\n\n") + p;
      return out;
    }
    // The first row becomes the header line and gets the separator line right after it.
    std::string out;
    if (!caption.empty()) out += caption + "\n\n";
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string line = "|";
      size_t written = 0;
      for (const HtmlNode* cell : rows[r]) {
        std::string text = cell_text(*cell, depth);
        line += " " + text + " |";
        ++written;
        // Each extra column of a spanning cell is written as an empty cell: colspan="2" with text
        // a gives "| a |  |".
        for (size_t extra = 1; extra < span_of(*cell); ++extra, ++written) line += "  |";
      }
      // Shorter rows are padded with empty cells up to the widest row's width.
      for (; written < columns; ++written) line += "  |";
      out += line + "\n";
      if (r == 0) {
        out += "|";
        for (size_t c = 0; c < columns; ++c) out += " --- |";
        out += "\n";
      }
    }
    // Removes the line feed after the last row.
    out.pop_back();
    return out;
  }

  // For example, "3" gives 3, "2x" gives 1, "999" is capped at 50, and an empty or zero value
  // gives 1.
  static size_t span_of(const HtmlNode& cell) {
    std::string_view span = cell.attr("colspan");
    size_t n = 0;
    for (char c : span) {
      if (c < '0' || c > '9') return 1;
      n = n * 10 + static_cast<size_t>(c - '0');
      if (n > 50) return 50;
    }
    return n == 0 ? 1 : n;
  }

  std::string cell_text(const HtmlNode& cell, size_t depth) {
    // in_table_ makes br tags and blocks turn into blanks and makes '|' get escaped. The previous
    // value is restored afterwards, because cells can sit inside other table content.
    bool was = in_table_;
    in_table_ = true;
    std::string run;
    for (const HtmlNode* c = cell.first_child; c; c = c->next_sibling)
      inline_node(*c, run, depth + 1);
    in_table_ = was;
    std::string text = resolve_emphasis(run);
    // A pipe-table row must stay on one line, so line feeds become blanks before the whitespace is
    // collapsed.
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    return collapse_space(text);
  }

  std::string inline_children(const HtmlNode& e, size_t depth) {
    std::string run;
    for (const HtmlNode* c = e.first_child; c; c = c->next_sibling) inline_node(*c, run, depth + 1);
    return finish_inline(run);
  }

  /// A paragraph's text: emphasis resolved, blanks collapsed, each line
  /// trimmed and guarded against block markers.
  static std::string finish_inline(std::string_view run) {
    std::string text = resolve_emphasis(run);
    std::string out;
    size_t start = 0;
    // Each line is collapsed and trimmed, empty lines are dropped, and escape_line_start runs on
    // the trimmed text, since that is what starts the Markdown line.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = collapse_space(std::string_view(text).substr(start, end - start));
      std::string_view trimmed = trim_unicode_space(line);
      if (!trimmed.empty()) {
        if (!out.empty()) out += '\n';
        out += escape_line_start(trimmed);
      }
      start = end + 1;
    }
    return out;
  }

  // Used past the depth limit: the text is escaped as a single line, with no emphasis, links or
  // images.
  static std::string finish_plain(std::string_view text) {
    std::string escaped;
    append_escaped(escaped, collapse_space(text), 0, false);
    return escape_line_start(escaped);
  }

  static char last_char(const std::string& run) {
    // Walks backwards and skips each placeholder together with its kind byte, so the escaping of
    // new text sees the last visible character. For example, "a" + kOpen + 'S' gives 'a'.
    for (size_t k = run.size(); k-- > 0;) {
      if (k > 0 && (run[k - 1] == kOpen || run[k - 1] == kClose)) {
        --k;
        continue;
      }
      return run[k];
    }
    return 0;
  }

  void append_text(std::string& run, std::string_view text) {
    // Collapse whitespace as a browser does; a blank at the start of a line
    // is dropped later.
    std::string collapsed;
    bool space = false;
    for (char c : text) {
      if (is_ascii_space(c)) {
        space = true;
        continue;
      }
      if (space) collapsed += ' ';
      space = false;
      collapsed += c;
    }
    // Unlike collapse_space, a blank is kept at either end, so the gap in "foo <b>bar</b>"
    // survives between the two nodes.
    if (space) collapsed += ' ';
    append_escaped(run, collapsed, last_char(run), in_table_);
  }

  void inline_node(const HtmlNode& n, std::string& run, size_t depth) {
    if (is_skipped(n)) return;
    if (n.is_text()) {
      append_text(run, n.text);
      return;
    }
    if (!n.is_element()) return;
    // Past the depth limit the element's text is appended without markup.
    if (depth > kMaxMarkdownDepth) {
      append_text(run, text_content(&n));
      return;
    }
    if (n.is("br")) {
      run += in_table_ ? " " : "\n";
      return;
    }
    if (n.is("img")) {
      image(n, run);
      return;
    }
    if (n.is("code") || n.is("kbd") || n.is("samp") || n.is("tt")) {
      code_span(n, run);
      return;
    }
    if (n.is("a")) {
      link(n, run, depth);
      return;
    }
    // strong and b map to 'S', em and i to 'E', and any other element to 0, which means no marker.
    char kind = (n.is("strong") || n.is("b")) ? 'S' : (n.is("em") || n.is("i")) ? 'E' : 0;
    bool& active = kind == 'S' ? strong_ : emphasis_;
    // An emphasis of a kind that is already open, such as b inside strong, adds no second marker
    // pair.
    bool mark = kind && !active;
    if (mark) {
      run += kOpen;
      run += kind;
      active = true;
    }
    // A block element reached here, for example inside a table cell or a link, breaks the line, or
    // adds a blank inside a table.
    bool block = is_block(n);
    if (block) run += in_table_ ? " " : "\n";
    for (const HtmlNode* c = n.first_child; c; c = c->next_sibling) inline_node(*c, run, depth + 1);
    if (block) run += in_table_ ? " " : "\n";
    if (mark) {
      run += kClose;
      run += kind;
      active = false;
    }
  }

  static void code_span(const HtmlNode& n, std::string& run) {
    // The code text is not escaped. A fence longer than any backtick run, plus padding blanks when
    // the code starts or ends with a backtick, keeps it literal: "`x" becomes "`` `x ``".
    std::string code = collapse_space(text_content(&n));
    if (code.empty()) return;
    std::string fence = longest_run_fence(code, '`', 1);
    bool pad = code.front() == '`' || code.back() == '`';
    run += fence;
    if (pad) run += ' ';
    run += code;
    if (pad) run += ' ';
    run += fence;
  }

  void image(const HtmlNode& n, std::string& run) {
    std::string_view src = n.attr("src");
    // src falls back to data-src when it is empty or a data: URI. If neither gives a usable
    // address, no image is written.
    if (src.empty() || src.rfind("data:", 0) == 0) src = n.attr("data-src");
    if (src.empty() || src.rfind("data:", 0) == 0) return;
    std::string escaped;
    append_escaped(escaped, collapse_space(n.attr("alt")), ' ', in_table_);
    std::string alt;  // brackets escaped too: the alt text sits inside "[...]"
    for (size_t k = 0; k < escaped.size(); ++k) {
      char c = escaped[k];
      // Brackets already escaped by append_escaped are not escaped again.
      if ((c == '[' || c == ']') && (k == 0 || escaped[k - 1] != '\\')) alt.push_back('\\');
      alt.push_back(c);
    }
    run += "![";
    run += alt;
    run += "](";
    run += link_destination(resolve_url_reference(base_url_, trim_unicode_space(src)));
    run += ')';
  }

  void link(const HtmlNode& n, std::string& run, size_t depth) {
    std::string_view href = trim_unicode_space(n.attr("href"));
    // An empty href, a link inside another link or a "javascript:" target keeps only the link's
    // text.
    bool usable = !href.empty() && !in_link_ && href.rfind("javascript:", 0) != 0;
    if (!usable) {
      for (const HtmlNode* c = n.first_child; c; c = c->next_sibling)
        inline_node(*c, run, depth + 1);
      return;
    }
    in_link_ = true;
    bool strong = strong_, emphasis = emphasis_;
    strong_ = emphasis_ = false;  // emphasis inside the brackets resolves there
    std::string inner;
    for (const HtmlNode* c = n.first_child; c; c = c->next_sibling)
      inline_node(*c, inner, depth + 1);
    strong_ = strong;
    emphasis_ = emphasis;
    in_link_ = false;
    std::string text = resolve_emphasis(inner);
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
    std::string label(trim_unicode_space(collapse_space(text)));
    // A link whose label is only blanks is dropped together with its content.
    if (label.empty()) return;
    std::string safe = escape_unpaired_brackets(label);
    std::string_view inner_view = inner;
    // Blanks at the edges of the link text are moved outside the brackets: " here " gives "
    // [here](…) ".
    if (!inner_view.empty() && is_ascii_space(inner_view.front())) run += ' ';
    run += '[';
    run += safe;
    run += "](";
    run += link_destination(resolve_url_reference(base_url_, href));
    run += ')';
    if (!inner_view.empty() && is_ascii_space(inner_view.back())) run += ' ';
  }

  // base_url_ is the address that link and image targets are resolved against; it is a view that
  // the Converter does not own.
  std::string_view base_url_;
  // in_table_ is set while a cell's text is built.
  bool in_table_ = false;
  // in_link_ is set while a link's text is built, so inner links lose their own target.
  bool in_link_ = false;
  // strong_ and emphasis_ mark an emphasis of each kind as open, which suppresses nested markers
  // of the same kind.
  bool strong_ = false;
  bool emphasis_ = false;
};

}  // namespace

std::string markdown_from_html(const HtmlNode& node, std::string_view base_url) {
  // A fresh Converter per call starts with every flag cleared and the depth at 0.
  return Converter(base_url).blocks(node, 0);
}

}  // namespace qelo
