/*
 * Extracts the main text of an HTML page as one div by scoring blocks on the text they hold.
 * Extractor::run works in a fixed order: it drops boilerplate and the heading that repeats the
 * title, and turns inline-only divs and inline runs into paragraphs. It then measures text per
 * node, credits each long paragraph's score to up to five ancestors, and picks the best candidate
 * (or an ancestor its rivals share). Finally it gathers the qualifying siblings into a new div and
 * cleans that div. Stats and scores are vectors indexed by node index, so they follow the
 * document's current node count. extract_article parses the page afresh for each of four passes,
 * since every pass changes its tree.
 */
#include "html/article.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/ascii.h"
#include "core/call_context.h"
#include "core/unicode_space.h"
#include "core/utf8.h"
#include "html/text.h"

namespace qelo {

namespace {

// ---------------------------------------------------------------- tuning

/// A paragraph shorter than this (in characters) gives no score.
constexpr size_t kMinParagraphChars = 25;
/// Levels of ancestors a paragraph's score reaches.
constexpr int kScoredAncestorLevels = 5;
/// How many of the best blocks are compared when looking for a common
/// ancestor, and how many of them must share it.
constexpr size_t kTopCandidates = 5;
constexpr size_t kMinSharingCandidates = 3;
/// An article with less text than this is searched again with the
/// cleaning rules relaxed.
constexpr size_t kMinArticleChars = 500;
/// Boxes named "share" with less text than this are dropped.
constexpr size_t kShareBoxMaxChars = 500;

// Bits combined per pass: extract_article starts with all three and drops kStripUnlikely, then
// kWeightClasses, then kCleanConditionally.
enum Flag : unsigned {
  kStripUnlikely = 1,
  kWeightClasses = 2,
  kCleanConditionally = 4,
};

using Words = std::initializer_list<std::string_view>;

/// Class and id fragments of boilerplate blocks, removed before scoring.
constexpr std::string_view kUnlikely[] = {
    "-ad-",       "ai2html",  "banner",       "breadcrumbs",  "combx",     "comment",  "community",
    "cover-wrap", "disqus",   "extra",        "footer",       "gdpr",      "header",   "legends",
    "menu",       "related",  "remark",       "replies",      "rss",       "shoutbox", "sidebar",
    "skyscraper", "social",   "sponsor",      "supplemental", "ad-break",  "agegate",  "pagination",
    "pager",      "popup",    "yom-remote",   "newsletter",   "subscribe", "cookie",   "promo",
    "recommend",  "trending", "most-popular", "mostpopular",  "outbrain",  "taboola"};
/// Fragments that save a block from the list above.
constexpr std::string_view kMaybe[] = {"and",     "article", "body",    "column",
                                       "content", "main",    "mathjax", "shadow"};
/// Class and id fragments of small boxes inside articles (sharing,
/// bylines, dates, tags, captions), dropped when short.
constexpr std::string_view kInlineBoilerplate[] = {
    "share",   "social",     "byline",    "author", "timestamp", "tags",   "related",
    "comment", "newsletter", "subscribe", "promo",  "advert",    "credit", "caption"};
/// Class and id fragments that lower or raise a block's score.
constexpr std::string_view kNegative[] = {
    "-ad-",     "hidden", "banner",   "combx",    "comment",    "com-",       "contact",
    "footer",   "gdpr",   "masthead", "media",    "meta",       "outbrain",   "promo",
    "related",  "scroll", "share",    "shoutbox", "sidebar",    "skyscraper", "sponsor",
    "shopping", "tags",   "widget",   "byline",   "author-bio", "newsletter", "caption-credit"};
constexpr std::string_view kPositive[] = {"article", "body", "content", "entry",      "hentry",
                                          "h-entry", "main", "page",    "pagination", "post",
                                          "text",    "blog", "story"};

/// Elements never part of an article's text.
constexpr std::string_view kNeverContent[] = {
    "script", "style",  "noscript", "template", "iframe", "svg",    "canvas",   "object",
    "embed",  "link",   "meta",     "button",   "input",  "select", "textarea", "nav",
    "aside",  "footer", "dialog",   "menu",     "map",    "audio",  "video"};
/// Roles of navigation and overlays.
constexpr std::string_view kUnlikelyRoles[] = {
    "menu", "menubar", "complementary", "navigation", "alert", "alertdialog", "dialog"};
/// A div holding any of these is a container, not a paragraph.
constexpr std::string_view kBlockElements[] = {
    "blockquote", "dl",      "div",     "img",  "ol", "p",  "pre",  "table",
    "ul",         "section", "article", "h1",   "h2", "h3", "h4",   "h5",
    "h6",         "header",  "figure",  "main", "hr", "li", "form", "details"};
/// Inline elements that a wrapped paragraph may hold.
constexpr std::string_view kPhrasing[] = {
    "a",   "abbr", "audio", "b",    "bdo",    "bdi",  "br",     "cite",    "code", "data",
    "dfn", "del",  "em",    "i",    "img",    "ins",  "kbd",    "label",   "mark", "math",
    "q",   "ruby", "s",     "samp", "small",  "span", "strong", "sub",     "sup",  "time",
    "u",   "var",  "wbr",   "font", "strike", "tt",   "big",    "picture", "abbr"};
/// Blocks a paragraph's text scores in.
constexpr std::string_view kScoredTags[] = {"p",  "pre", "td", "section", "h2",
                                            "h3", "h4",  "h5", "h6"};
/// Ad and loading placeholders, as the whole text of a block.
constexpr std::string_view kPlaceholderTexts[] = {
    "ad",        "ads",     "advertising", "advertisement", "anzeige", "werbung",
    "publicité", "loading", "loading...",  "loading…",      "广告",    "正在加载"};

bool in(std::string_view word, Words list) { return in_list(word, list); }
template <size_t N>
bool in(std::string_view word, const std::string_view (&list)[N]) {
  return in_list(word, list);
}

template <size_t N>
bool contains_any(std::string_view hay, const std::string_view (&needles)[N]) {
  // A plain substring search, so "main-header" contains "header"; remove_boilerplate then keeps it
  // because "main" is in kMaybe.
  for (std::string_view n : needles) {
    if (hay.find(n) != std::string_view::npos) return true;
  }
  return false;
}

/// The lower-case class and id of `e`, joined by a blank.
std::string match_string(const HtmlNode& e) {
  // The blank between the two parts makes the result at least one character long, so a size over 1
  // means the class or the id is non-empty.
  std::string s = lower_ascii(e.attr("class"));
  s += ' ';
  s += lower_ascii(e.attr("id"));
  return s;
}

bool has_ancestor(const HtmlNode* node, std::string_view tag) {
  // The walk starts at the parent, so the node itself never counts as its own ancestor.
  for (const HtmlNode* up = node->parent; up; up = up->parent) {
    if (up->is(tag)) return true;
  }
  return false;
}

bool is_heading(const HtmlNode& e) {
  return e.is_element() && e.name.size() == 2 && e.name[0] == 'h' && e.name[1] >= '1' &&
         e.name[1] <= '6';
}

/// Removes every node of `nodes` (in the order given) that `drop` selects.
template <typename Drop>
void remove_if(const std::vector<HtmlNode*>& nodes, Drop drop) {
  for (HtmlNode* n : nodes) {
    if (drop(*n)) n->remove();
  }
}

/// All elements below `scope` (not itself), in document order.
std::vector<HtmlNode*> elements_below(HtmlNode* scope) {
  std::vector<HtmlNode*> out;
  // next_in(scope) walks in document order without leaving scope. The list is collected first so
  // that callers can remove nodes from the tree as they go.
  for (HtmlNode* n = scope->first_child; n; n = n->next_in(scope)) {
    if (n->is_element()) out.push_back(n);
  }
  return out;
}

std::vector<HtmlNode*> elements_named(HtmlNode* scope, Words names) {
  std::vector<HtmlNode*> out;
  for (HtmlNode* n = scope->first_child; n; n = n->next_in(scope)) {
    if (n->is_element() && in(n->name, names)) out.push_back(n);
  }
  return out;
}

// ---------------------------------------------------------------- text measures

bool is_comma(char32_t c) {
  // Each of these code points counts as one comma, and each comma adds one to a paragraph's score
  // in score_paragraphs.
  return c == 0x2C || c == 0x60C || c == 0xFE50 || c == 0xFE10 || c == 0xFE11 || c == 0x2E41 ||
         c == 0x2E34 || c == 0x2E32 || c == 0xFF0C || c == 0x3001;
}

struct TextMeasure {
  size_t chars = 0;  ///< characters, each run of whitespace counted as one
  size_t commas = 0;
};

// A run of whitespace counts as one character only after a non-space, so leading whitespace counts
// nothing and trailing whitespace counts one. For example, "  ab  cd " gives a, b, one for the
// gap, c, d and one for the tail: 6 characters.
TextMeasure measure(std::string_view text) {
  TextMeasure m;
  bool in_space = true;  // leading whitespace is not counted
  for (size_t i = 0; i < text.size();) {
    if (size_t n = unicode_space_at(text, i)) {
      i += n;
      if (!in_space) ++m.chars;
      in_space = true;
      continue;
    }
    long c = decode_utf8(text, i);
    ++m.chars;
    in_space = false;
    // Only a positive decoded value is tested against the commas.
    if (c > 0 && is_comma(static_cast<char32_t>(c))) ++m.commas;
  }
  return m;
}

/// Text figures of one subtree.
struct Stats {
  size_t chars = 0;
  size_t link_chars = 0;
  size_t commas = 0;
  bool has_block = false;  ///< a block element lies below
};

/// Fills `stats` (indexed by node index) for every node below `scope`,
/// children before parents; returns the nodes in document order.
std::vector<HtmlNode*> measure_tree(HtmlNode* scope, std::vector<Stats>& stats, size_t node_count) {
  std::vector<HtmlNode*> order;
  for (HtmlNode* n = scope; n; n = n->next_in(scope)) order.push_back(n);
  stats.assign(node_count, Stats{});
  // Walking document order backwards visits every node after all of its descendants. Each node's
  // figures are therefore complete before they are added to its parent.
  for (size_t k = order.size(); k-- > 0;) {
    HtmlNode* n = order[k];
    Stats& s = stats[n->index];
    if (n->is_text()) {
      TextMeasure m = measure(n->text);
      s.chars = m.chars;
      s.commas = m.commas;
    }
    // A link's count already includes its descendants' text, so all of its text becomes link text.
    if (n->is("a")) s.link_chars = s.chars;
    // The scope's own figures are not passed to its parent, which lies outside the measured tree.
    if (n->parent && n != scope) {
      Stats& p = stats[n->parent->index];
      p.chars += s.chars;
      p.link_chars += s.link_chars;
      p.commas += s.commas;
      // The parent is marked when the child is itself a block element or has one below it.
      p.has_block = p.has_block || s.has_block || (n->is_element() && in(n->name, kBlockElements));
    }
  }
  return order;
}

double link_density(const Stats& s) {
  // A subtree without text has density 0. For example, 30 link characters out of 120 give 0.25.
  return s.chars ? static_cast<double>(s.link_chars) / static_cast<double>(s.chars) : 0.0;
}

/// Text figures of a subtree measured afresh (after the tree changed).
Stats measure_subtree(HtmlNode* scope) {
  Stats s;
  for (HtmlNode* n = scope; n; n = n->next_in(scope)) {
    if (!n->is_text()) continue;
    TextMeasure m = measure(n->text);
    s.chars += m.chars;
    s.commas += m.commas;
    bool in_link = false;
    // A text counts as link text when an "a" lies between it and the scope, the scope included.
    // The walk stops at the scope, so links outside it do not count.
    for (HtmlNode* up = n->parent; up && !in_link; up = up->parent) {
      in_link = up->is("a");
      if (up == scope) break;
    }
    if (in_link) s.link_chars += m.chars;
  }
  return s;
}

// ---------------------------------------------------------------- the search

class Extractor {
 public:
  Extractor(HtmlDocument& doc, unsigned flags, std::string_view title)
      : doc_(doc), flags_(flags), title_(title) {}

  /// The article div, or nullptr when the body holds nothing.
  HtmlNode* run() {
    HtmlNode* body = doc_.body();
    if (!body) return nullptr;
    remove_boilerplate(body);
    remove_title_heading(body);
    // Paragraphs are shaped before measuring because shaping creates new nodes. measure_tree is
    // then run again with the larger node count, so the new nodes get stats as well.
    shape_paragraphs(body);
    std::vector<HtmlNode*> order = measure_tree(body, stats_, doc_.node_count());
    score_paragraphs(order);
    HtmlNode* top = pick_top(body);
    HtmlNode* article = doc_.create_element("div");
    // With no top candidate the whole body becomes the article.
    if (!top) {
      while (body->first_child) article->append_child(body->first_child);
    } else {
      gather_siblings(top, article);
    }
    clean_article(article);
    return article;
  }

 private:
  int class_weight(const HtmlNode& e) const {
    // Each of class and id gives −25 when it holds any negative fragment and +25 when it holds any
    // positive one, so the weight lies between −50 and +50. For example, class "post-sidebar"
    // alone gives −25 + 25 = 0.
    if (!(flags_ & kWeightClasses)) return 0;
    int weight = 0;
    for (std::string_view attr : {"class", "id"}) {
      std::string value = lower_ascii(e.attr(attr));
      if (value.empty()) continue;
      if (contains_any(value, kNegative)) weight -= 25;
      if (contains_any(value, kPositive)) weight += 25;
    }
    return weight;
  }

  static bool is_hidden(const HtmlNode& e) {
    if (e.has_attr("hidden")) return true;
    if (e.attr("aria-hidden") == "true" && !e.has_class("fallback-image")) return true;
    std::string style = lower_ascii(e.attr("style"));
    if (!style.empty()) {
      // Blanks are removed first, so "display: none" matches as well.
      style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
      if (style.find("display:none") != std::string::npos ||
          style.find("visibility:hidden") != std::string::npos)
        return true;
    }
    return false;
  }

  /// Drops code, forms, navigation, hidden blocks, empty blocks and
  /// (with kStripUnlikely) blocks whose class or id names boilerplate.
  void remove_boilerplate(HtmlNode* body) {
    HtmlNode* n = body->first_child;
    while (n) {
      // The successor is taken before any removal. A dropped node's subtree is skipped with
      // next_skipping_children, so no removed descendant is visited.
      HtmlNode* next = n->next_in(body);
      bool drop = false;
      if (n->type == HtmlNodeType::Comment) {
        drop = true;
      } else if (n->is_element()) {
        drop = in(n->name, kNeverContent) || is_hidden(*n) ||
               in(lower_ascii(n->attr("role")), kUnlikelyRoles);
        // Links, body, article and main are never dropped by name, and neither are blocks inside a
        // table or inside code.
        if (!drop && (flags_ & kStripUnlikely) && !n->is("a") && !n->is("body") &&
            !n->is("article") && !n->is("main")) {
          std::string m = match_string(*n);
          drop = m.size() > 1 && contains_any(m, kUnlikely) && !contains_any(m, kMaybe) &&
                 !has_ancestor(n, "table") && !has_ancestor(n, "code");
        }
        if (!drop && is_byline(*n)) drop = true;
      }
      if (drop) {
        next = n->next_skipping_children(body);
        n->remove();
      }
      n = next;
    }
  }

  bool is_byline(const HtmlNode& e) const {
    std::string m = match_string(e);
    bool named =
        e.attr("rel") == "author" || e.attr("itemprop").find("author") != std::string::npos ||
        m.find("byline") != std::string::npos ||
        (m.find("author") != std::string::npos && m.find("authority") == std::string::npos);
    if (!named) return false;
    // Only a short text counts as a byline: 1 to 99 characters. An empty block is kept here.
    size_t chars = measure(text_content(&e)).chars;
    return chars > 0 && chars < 100;
  }

  /// Removes the first h1 or h2 that repeats the page's title.
  void remove_title_heading(HtmlNode* body) {
    if (title_.empty()) return;
    std::string title = lower_ascii(title_);
    HtmlNode* n = body->first_child;
    while (n) {
      HtmlNode* next = n->next_in(body);
      if (n->is("h1") || n->is("h2")) {
        std::string heading = lower_ascii(trim_unicode_space(text_content(n)));
        // The comparison is of lowercased bytes: the heading must be at least 10 bytes long and
        // occur anywhere in the title. A title "My trip to Rome | Site" thus removes the first h1
        // or h2 reading "My trip to Rome", while a heading "Rome" stays.
        if (heading.size() >= 10 && title.find(heading) != std::string::npos) {
          n->remove();
          return;
        }
      }
      n = next;
    }
  }

  /// Divs without blocks below them become paragraphs; in divs with
  /// blocks, each run of inline content becomes a paragraph of its own.
  void shape_paragraphs(HtmlNode* body) {
    // This first measurement supplies has_block. The divs are collected before any change, so the
    // paragraphs created below are not visited themselves.
    measure_tree(body, stats_, doc_.node_count());
    std::vector<HtmlNode*> divs;
    for (HtmlNode* n = body->first_child; n; n = n->next_in(body)) {
      if (n->is("div") || n->is("section") || n->is("article") || n->is("main")) divs.push_back(n);
    }
    for (HtmlNode* div : divs) {
      if (!stats_[div->index].has_block) {
        // Only a div becomes a paragraph; a section, article or main without blocks keeps its
        // name.
        if (div->is("div")) div->name = "p";
        continue;
      }
      wrap_inline_runs(div);
    }
  }

  static bool is_phrasing(const HtmlNode& n) {
    return n.is_text() || (n.is_element() && in(n.name, kPhrasing));
  }

  // Each run of consecutive text and phrasing children with some non-blank text moves into a new
  // p. For example, children "Hi", <b>, <p>, " " become <p>"Hi"<b></p>, <p>, " "; the blank run is
  // left as it was.
  void wrap_inline_runs(HtmlNode* div) {
    HtmlNode* child = div->first_child;
    while (child) {
      if (!is_phrasing(*child)) {
        child = child->next_sibling;
        continue;
      }
      HtmlNode* end = child;
      bool has_text = false;
      while (end && is_phrasing(*end)) {
        if (!trim_unicode_space(end->is_text() ? end->text : text_content(end)).empty())
          has_text = true;
        end = end->next_sibling;
      }
      if (!has_text) {
        child = end;
        continue;
      }
      HtmlNode* p = doc_.create_element("p");
      child->insert_before(p);
      while (p->next_sibling != end) p->append_child(p->next_sibling);
      child = end;
    }
  }

  double& score_of(HtmlNode* e) {
    // Scores are created lazily. Nodes created after the last resize get the kUnscored sentinel,
    // and the first access replaces it with the node's initial score.
    if (scores_.size() < doc_.node_count()) scores_.resize(doc_.node_count(), kUnscored);
    double& s = scores_[e->index];
    if (s == kUnscored) s = initial_score(*e);
    return s;
  }
  bool is_scored(const HtmlNode* e) const {
    return e->index < scores_.size() && scores_[e->index] != kUnscored;
  }

  // Containers start at 5, pre, td and blockquote at 3, list and form parts at −3, headings and th
  // at −5, and any other element at 0; the class weight is then added.
  double initial_score(const HtmlNode& e) const {
    double s = 0;
    if (e.is("div") || e.is("article") || e.is("main")) {
      s = 5;
    } else if (e.is("pre") || e.is("td") || e.is("blockquote")) {
      s = 3;
    } else if (in(e.name, {"address", "ol", "ul", "dl", "dd", "dt", "li", "form"})) {
      s = -3;
    } else if (is_heading(e) || e.is("th")) {
      s = -5;
    }
    return s + class_weight(e);
  }

  void score_paragraphs(const std::vector<HtmlNode*>& order) {
    for (HtmlNode* p : order) {
      if (!p->is_element() || !in(p->name, kScoredTags) || !p->parent) continue;
      const Stats& s = stats_[p->index];
      if (s.chars < kMinParagraphChars) continue;
      // For example, a paragraph of 250 characters with 2 commas scores 1 + 2 + min(2, 3) = 5.
      double score = 1.0 + static_cast<double>(s.commas) +
                     static_cast<double>(std::min<size_t>(s.chars / 100, 3));
      int level = 0;
      for (HtmlNode* up = p->parent; up && up->is_element() && level < kScoredAncestorLevels;
           up = up->parent, ++level) {
        if (up->is("html")) break;
        // The divider is 1 for the parent, 2 for the grandparent and level × 3 above, so a score
        // of 5 adds 5, 2.5, 5/6, 5/9 and 5/12 up the chain.
        double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
        // A node joins the candidate list the first time it is scored, so candidates keep the
        // order in which they were found.
        if (!is_scored(up)) candidates_.push_back(up);
        score_of(up) += score / divider;
      }
    }
    // Scores are cut by the share of link text; for example, 20 with a link density of 0.25
    // becomes 15.
    for (HtmlNode* c : candidates_) score_of(c) *= 1.0 - link_density(stats_[c->index]);
  }

  HtmlNode* pick_top(HtmlNode* body) {
    std::vector<HtmlNode*> best(candidates_);
    // A stable sort keeps the discovery order among equal scores.
    std::stable_sort(best.begin(), best.end(),
                     [&](HtmlNode* a, HtmlNode* b) { return score_of(a) > score_of(b); });
    if (best.size() > kTopCandidates) best.resize(kTopCandidates);
    // When the body itself scores best, run() takes the whole body.
    if (best.empty() || best[0] == body) return nullptr;
    HtmlNode* top = best[0];
    double top_score = score_of(top);

    // Several near-equal rivals inside one ancestor: the ancestor is the article.
    std::vector<HtmlNode*> rivals;
    for (size_t i = 1; i < best.size(); ++i) {
      // A rival scores at least three quarters of the top: with a top of 40, a candidate of 30
      // counts and one of 29 does not.
      if (top_score > 0 && score_of(best[i]) / top_score >= 0.75) rivals.push_back(best[i]);
    }
    if (rivals.size() >= kMinSharingCandidates) {
      // The nearest ancestor of the top, below the body, that holds at least three rivals replaces
      // the top. The top itself is not counted among them.
      for (HtmlNode* up = top->parent; up && up != body; up = up->parent) {
        size_t sharing = 0;
        for (HtmlNode* r : rivals) sharing += r->is_inside(up) ? 1 : 0;
        if (sharing >= kMinSharingCandidates) {
          top = up;
          break;
        }
      }
    }
    // Gives a top that was replaced by an ancestor an initial score if it had none.
    score_of(top);

    // Climb while the parents score as well.
    double last = score_of(top);
    double threshold = last / 3;
    for (HtmlNode* up = top->parent; up && up != body && up->is_element(); up = up->parent) {
      if (!is_scored(up)) continue;
      double s = score_of(up);
      if (s < threshold) break;
      if (s > last) {
        top = up;
        break;
      }
      last = s;
    }
    // An only child stands for its parent.
    while (top->parent && top->parent != body && top->parent->is_element() &&
           top->parent->element_children().size() == 1) {
      top = top->parent;
    }
    score_of(top);
    return top;
  }

  void gather_siblings(HtmlNode* top, HtmlNode* article) {
    double top_score = score_of(top);
    // For example, a top of 40 gives a threshold of max(10, 8) = 10. A sibling sharing its
    // non-empty class gets a bonus of 8, so a scored sibling of 3 is taken.
    double threshold = std::max(10.0, top_score * 0.2);
    HtmlNode* parent = top->parent;
    std::vector<HtmlNode*> siblings =
        parent ? parent->element_children() : std::vector<HtmlNode*>{top};
    std::string_view top_class = top->attr("class");
    // The siblings are a snapshot, so moving one into the article does not disturb the loop.
    for (HtmlNode* s : siblings) {
      bool take = s == top;
      if (!take) {
        double bonus = !top_class.empty() && s->attr("class") == top_class ? top_score * 0.2 : 0;
        if (is_scored(s) && score_of(s) + bonus >= threshold) {
          take = true;
        } else if (s->is("p")) {
          const Stats& st = stats_[s->index];
          double density = link_density(st);
          if (st.chars > 80 && density < 0.25) {
            take = true;
          } else if (st.chars < 80 && st.chars > 0 && density == 0) {
            std::string text = text_content(s);
            std::string_view t = trim_unicode_space(text);
            // A short paragraph without links is taken when it looks like prose: it holds ". " or
            // ends with a period.
            take = t.find(". ") != std::string_view::npos || (!t.empty() && t.back() == '.');
          }
        }
      }
      if (take) {
        // Taken elements of any other kind are renamed to div.
        if (!in(s->name,
                {"div", "article", "section", "p", "ol", "ul", "table", "pre", "blockquote",
                 "figure", "h1", "h2", "h3", "h4", "h5", "h6", "dl", "main"}))
          s->name = "div";
        article->append_child(s);
      }
    }
  }

  // ------------------------------------------------------------ clean-up

  void clean_article(HtmlNode* article) {
    // share boxes
    for (HtmlNode* e : elements_below(article)) {
      std::string m = match_string(*e);
      // Every listed element whose class or id holds such a fragment and which has fewer than 500
      // characters is removed with its subtree.
      if (contains_any(m, kInlineBoilerplate) && measure(text_content(e)).chars < kShareBoxMaxChars)
        e->remove();
    }
    remove_if(elements_named(article, {"h1", "h2"}),
              [&](HtmlNode& h) { return class_weight(h) < 0; });
    remove_if(elements_named(article, {"figcaption"}), [](HtmlNode&) { return true; });
    mark_data_tables(article);
    if (flags_ & kCleanConditionally) {
      for (Words tags : {Words{"form", "fieldset"}, Words{"table"}, Words{"ul", "ol"},
                         Words{"div", "section"}}) {
        std::vector<HtmlNode*> nodes = elements_named(article, tags);
        // Nodes are visited in reverse document order, so nested elements are judged before the
        // containers that hold them.
        for (size_t k = nodes.size(); k-- > 0;) {
          if (should_remove_conditionally(*nodes[k])) nodes[k]->remove();
        }
      }
    }
    // paragraphs without text or media
    remove_if(elements_named(article, {"p"}), [&](HtmlNode& p) {
      if (!trim_unicode_space(text_content(&p)).empty()) return false;
      for (HtmlNode* n = p.first_child; n; n = n->next_in(&p)) {
        if (n->is("img") || n->is("picture")) return false;
      }
      return true;
    });
  }

  void mark_data_tables(HtmlNode* article) {
    for (HtmlNode* t : elements_named(article, {"table"})) {
      bool data = false;
      // Presentation tables and datatable="0" are never data tables. A summary or any caption,
      // col, colgroup, tfoot, thead or th makes a data table. A table holding another table is not
      // one. Otherwise size decides: 3 rows of 4 cells give 12 > 10 and count as data, while 5
      // rows of 2 give 10 and do not.
      if (t->attr("role") == "presentation" || t->attr("datatable") == "0") {
        data = false;
      } else if (t->has_attr("summary") ||
                 select_has(t, {"caption", "col", "colgroup", "tfoot", "thead", "th"})) {
        data = true;
      } else if (!select_has(t, {"table"})) {
        size_t rows = 0, columns = 0;
        for (HtmlNode* tr : elements_named(t, {"tr"})) {
          ++rows;
          size_t cells = 0;
          for (HtmlNode* c = tr->first_child; c; c = c->next_sibling) {
            if (c->is("td") || c->is("th")) ++cells;
          }
          columns = std::max(columns, cells);
        }
        data = rows >= 10 || columns > 4 || rows * columns > 10;
      }
      if (data) data_tables_.push_back(t);
    }
  }

  // Searches all descendants of `scope`, not `scope` itself.
  static bool select_has(HtmlNode* scope, Words names) {
    for (HtmlNode* n = scope->first_child; n; n = n->next_in(scope)) {
      if (n->is_element() && in(n->name, names)) return true;
    }
    return false;
  }

  bool is_data_table(const HtmlNode* t) const {
    return std::find(data_tables_.begin(), data_tables_.end(), t) != data_tables_.end();
  }

  // Data tables, anything inside a data table, code or pre, and anything holding a data table are
  // always kept. A negative class weight removes the node, and 10 or more commas keep it. The
  // remaining tests use fresh measurements, because the tree has changed since stats_ was filled.
  bool should_remove_conditionally(HtmlNode& node) {
    bool is_list = node.is("ul") || node.is("ol");
    if (node.is("table") && is_data_table(&node)) return false;
    for (HtmlNode* up = node.parent; up; up = up->parent) {
      if ((up->is("table") && is_data_table(up)) || up->is("code") || up->is("pre")) return false;
    }
    for (HtmlNode* n = node.first_child; n; n = n->next_in(&node)) {
      if (n->is("table") && is_data_table(n)) return false;
    }
    int weight = class_weight(node);
    if (weight < 0) return true;
    Stats st = measure_subtree(&node);
    if (st.commas >= 10) return false;

    size_t p = 0, img = 0, li = 0, headings_chars = 0, list_chars = 0, textish_chars = 0;
    // p, img and li are counted at every depth below the node.
    for (HtmlNode* n = node.first_child; n; n = n->next_in(&node)) {
      if (!n->is_element()) continue;
      if (n->is("p")) ++p;
      if (n->is("img")) ++img;
      if (n->is("li")) ++li;
    }
    // Only the outermost listed elements are measured; their children are skipped so that no text
    // is counted twice.
    for (HtmlNode* n = node.first_child; n;) {
      if (n->is_element() && (is_heading(*n) || n->is("ul") || n->is("ol") ||
                              in(n->name, {"span", "li", "td", "p", "pre", "blockquote", "dl",
                                           "div", "img", "ol", "table", "ul"}))) {
        size_t chars = measure(text_content(n)).chars;
        if (is_heading(*n)) headings_chars += chars;
        if (n->is("ul") || n->is("ol")) list_chars += chars;
        textish_chars += chars;
        n = n->next_skipping_children(&node);
      } else {
        n = n->next_in(&node);
      }
    }
    // A block whose text lies more than 90% inside ul or ol is treated as a list.
    if (!is_list && st.chars > 0) is_list = static_cast<double>(list_chars) / st.chars > 0.9;
    std::string text = lower_ascii(trim_unicode_space(text_content(&node)));
    if (in(text, kPlaceholderTexts)) return true;
    double chars = static_cast<double>(st.chars);
    double heading_density = chars > 0 ? headings_chars / chars : 0;
    double text_density = chars > 0 ? textish_chars / chars : 0;
    double density = link_density(st);
    bool in_figure = has_ancestor(&node, "figure");
    // For example, 4 images with 1 paragraph give 0.25 < 0.5 and remove the node outside a figure.
    // The last test removes a block without images whose text lies entirely outside the listed
    // elements.
    bool remove =
        (!in_figure && img > 1 && static_cast<double>(p) / static_cast<double>(img) < 0.5) ||
        (!is_list && li > p + 100) ||
        (!is_list && !in_figure && heading_density < 0.9 && st.chars < 25 &&
         (img == 0 || img > 2) && density > 0) ||
        (!is_list && weight < 25 && density > 0.2) || (weight >= 25 && density > 0.5) ||
        (img == 0 && st.chars > 0 && text_density == 0);
    // A list chosen for removal is still kept when no element child has more than one element
    // child and images match items one for one, as in a gallery of one img per li.
    if (is_list && remove) {
      for (HtmlNode* c : node.element_children()) {
        if (c->element_children().size() > 1) return remove;
      }
      if (img == li) return false;
    }
    return remove;
  }

  // A sentinel far below any reachable score, marking nodes not yet scored.
  static constexpr double kUnscored = -1e300;

  HtmlDocument& doc_;
  unsigned flags_;
  std::string_view title_;
  std::vector<Stats> stats_;
  std::vector<double> scores_;
  std::vector<HtmlNode*> candidates_;
  std::vector<HtmlNode*> data_tables_;
};

std::string title_of(const HtmlDocument& doc) {
  HtmlNode* head = doc.head();
  for (HtmlNode* n = head ? head->first_child : nullptr; n; n = n->next_in(head)) {
    // The first title in head, trimmed; "" when there is none or no head.
    if (n->is("title")) return std::string(trim_unicode_space(text_content(n)));
  }
  return "";
}

}  // namespace

Article extract_article(std::string_view page, const CallContext* context) {
  // Cancellation is checked before and after each parse, the step that takes longest on a large
  // page.
  auto check = [context] {
    if (context) context->throw_if_cancelled();
  };
  HtmlParseLimits limits;
  limits.drop_script_text = true;
  Article best;
  size_t best_chars = 0;
  bool have_best = false;
  for (unsigned flags : {kStripUnlikely | kWeightClasses | kCleanConditionally,
                         kWeightClasses | kCleanConditionally, unsigned{kCleanConditionally}, 0u}) {
    Article attempt;
    check();
    // Each pass parses the page afresh because Extractor changes the tree it works on.
    attempt.doc = parse_html(page, limits);
    check();
    attempt.title = title_of(attempt.doc);
    attempt.content = Extractor(attempt.doc, flags, attempt.title).run();
    size_t chars = attempt.content ? measure(text_content(attempt.content)).chars : 0;
    // The first pass with at least 500 characters wins outright, so stricter rules are preferred.
    if (chars >= kMinArticleChars) return attempt;
    // Otherwise the longest result is kept; on a tie the earlier, stricter pass stays.
    if (!have_best || chars > best_chars) {
      best = std::move(attempt);
      best_chars = chars;
      have_best = true;
    }
  }
  // When no pass found any text, the result has no content.
  if (best_chars == 0) best.content = nullptr;
  return best;
}

std::string article_html(std::string_view page, const CallContext* context) {
  Article article = extract_article(page, context);
  // An empty string when nothing was extracted.
  return article.content ? outer_html(*article.content) : std::string();
}

}  // namespace qelo
