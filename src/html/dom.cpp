#include "html/dom.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ascii.h"

namespace qelo {

namespace {

/// Elements whose contents the tokenizer reads as raw text up to their end tag.
bool is_raw_text_element(std::string_view name) {
  return in_list(name,
                 {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

/// Elements that the tree builder closes by itself (their end tag may be
/// left out); the nesting pre-pass does not count them.
bool has_optional_end(std::string_view name) {
  return in_list(name, {"p",      "li",       "dt",       "dd",      "tr",   "td",   "th",
                        "option", "optgroup", "rb",       "rt",      "rtc",  "rp",   "tbody",
                        "thead",  "tfoot",    "colgroup", "caption", "html", "head", "body"});
}

// ---------------------------------------------------------------- pre-pass

/// One pass over the markup before gumbo: tracks the nesting of elements
/// whose end tags are required, drops the tags of elements nested deeper
/// than the limit (and their end tags), the attributes of a tag past the
/// limit, everything from the start tag past the element limit on, and
/// optionally the contents of script and style elements. Approximate (it knows nothing of implied
/// closings beyond the optional-end list), which is enough to bound the
/// depth gumbo has to handle. Returns false when the input can be used as
/// it is.
class NestingLimiter {
 public:
  NestingLimiter(std::string_view in, const HtmlParseLimits& limits) : in_(in), limits_(limits) {}

  bool run(std::string& out) {
    size_t i = 0;
    size_t copied = 0;  // in_[copied, i) is still to be copied when rewriting
    // Leaves out in_[from, to). Cuts come in input order and never overlap
    // (from >= copied): one that began before the last would copy the rest
    // of the input again.
    auto cut = [&](size_t from, size_t to) {
      if (!rewriting_) {
        out.reserve(in_.size());
        rewriting_ = true;
      }
      out.append(in_.substr(copied, from - copied));
      copied = to;
    };
    while (true) {
      const void* lt = std::memchr(in_.data() + i, '<', in_.size() - i);
      if (!lt) break;
      i = static_cast<const char*>(lt) - in_.data();
      size_t start = i;
      if (in_.compare(i, 4, "<!--") == 0) {
        size_t end = in_.find("-->", i + 4);
        i = end == std::string_view::npos ? in_.size() : end + 3;
        continue;
      }
      if (i + 1 < in_.size() && (in_[i + 1] == '!' || in_[i + 1] == '?')) {
        size_t end = in_.find('>', i);
        i = end == std::string_view::npos ? in_.size() : end + 1;
        continue;
      }
      bool end_tag = i + 1 < in_.size() && in_[i + 1] == '/';
      size_t name_at = i + (end_tag ? 2 : 1);
      if (name_at >= in_.size() || !is_ascii_letter(in_[name_at])) {
        ++i;
        continue;
      }
      std::string name;
      size_t k = name_at;
      while (k < in_.size() && !is_ascii_space(in_[k]) && in_[k] != '/' && in_[k] != '>') {
        name += lower_ascii(in_[k++]);
      }
      bool self_closing = false;
      size_t extra_attributes = std::string_view::npos;
      i = skip_attributes(k, self_closing, extra_attributes);
      // Drops the attributes past the limit from a tag that stays; called
      // only once the tag is known to stay, so that this cut never
      // overlaps the cut of the whole tag.
      auto cut_extra_attributes = [&] {
        if (extra_attributes == std::string_view::npos) return;
        // Keep the tag's end (and a "/" before it) after the first attributes.
        size_t tag_end = i;
        if (tag_end > 0 && in_[tag_end - 1] == '>') --tag_end;
        if (tag_end > extra_attributes && in_[tag_end - 1] == '/') --tag_end;
        cut(extra_attributes, tag_end);
      };
      if (end_tag) {
        if (!on_end_tag(name, start, i, cut)) cut_extra_attributes();
        continue;
      }
      if (name == "plaintext") {
        cut_extra_attributes();
        break;  // the rest is text
      }
      if (++elements_ > limits_.max_elements) {
        cut(start, in_.size());  // the page ends before this element
        break;
      }
      bool foreign_self_closed = self_closing && foreign_depth_ > 0;
      if (name == "svg" || name == "math") {
        if (!self_closing) ++foreign_depth_;
      }
      bool dropped = false;
      if (!foreign_self_closed && !is_void_element(name) && !has_optional_end(name)) {
        if (open_.size() >= limits_.max_depth) {
          cut(start, i);
          ++dropped_;
          dropped = true;
        } else {
          open_.push_back(name);
        }
      }
      if (!dropped) cut_extra_attributes();
      if (is_raw_text_element(name) && !foreign_self_closed) {
        size_t close = find_end_tag(name, i);
        if (limits_.drop_script_text && (name == "script" || name == "style") && close > i) {
          cut(i, close);
        }
        i = close;
      }
    }
    if (rewriting_) out.append(in_.substr(copied));
    return rewriting_;
  }

 private:
  /// Skips the attributes of a tag from `k`; returns the position after
  /// its ">" (or the end of the input). `extra` becomes the position of the
  /// first attribute past limits_.max_attributes, when there is one.
  size_t skip_attributes(size_t k, bool& self_closing, size_t& extra) {
    const size_t n = in_.size();
    size_t count = 0;
    while (k < n) {
      char c = in_[k];
      if (c == '>') return k + 1;
      if (c == '/') {
        self_closing = k + 1 < n && in_[k + 1] == '>';
        ++k;
        continue;
      }
      self_closing = false;
      if (is_ascii_space(c)) {
        ++k;
        continue;
      }
      // attribute name (a first "=" belongs to the name)
      if (++count == limits_.max_attributes + 1) extra = k;
      ++k;
      while (k < n && !is_ascii_space(in_[k]) && in_[k] != '/' && in_[k] != '>' && in_[k] != '=')
        ++k;
      while (k < n && is_ascii_space(in_[k])) ++k;
      if (k < n && in_[k] == '=') {
        ++k;
        while (k < n && is_ascii_space(in_[k])) ++k;
        if (k < n && (in_[k] == '"' || in_[k] == '\'')) {
          size_t close = in_.find(in_[k], k + 1);
          k = close == std::string_view::npos ? n : close + 1;
        } else {
          while (k < n && !is_ascii_space(in_[k]) && in_[k] != '>') ++k;
        }
      }
    }
    return n;
  }

  /// Position of "</name" (any case) at or after `from`, or the end.
  size_t find_end_tag(std::string_view name, size_t from) const {
    size_t k = from;
    while (true) {
      const void* lt = std::memchr(in_.data() + k, '<', in_.size() - k);
      if (!lt) return in_.size();
      k = static_cast<const char*>(lt) - in_.data();
      if (k + 2 + name.size() <= in_.size() && in_[k + 1] == '/') {
        bool same = true;
        for (size_t j = 0; j < name.size() && same; ++j)
          same = lower_ascii(in_[k + 2 + j]) == name[j];
        if (same) return k;
      }
      ++k;
    }
  }

  /// Follows the end tag in_[start, end) of `name`: closes the open
  /// elements down to it, or cuts it when it ends a dropped element.
  /// Returns true when it cut the tag.
  template <typename Cut>
  bool on_end_tag(const std::string& name, size_t start, size_t end, Cut& cut) {
    if (name == "svg" || name == "math") {
      if (foreign_depth_ > 0) --foreign_depth_;
    }
    auto it = std::find(open_.rbegin(), open_.rend(), name);
    if (it != open_.rend()) {
      open_.erase(std::next(it).base(), open_.end());
    } else if (dropped_ > 0 && !has_optional_end(name)) {
      cut(start, end);  // the end of a dropped element
      --dropped_;
      return true;
    }
    return false;
  }

  std::string_view in_;
  const HtmlParseLimits& limits_;
  std::vector<std::string> open_;
  size_t dropped_ = 0;
  size_t elements_ = 0;
  size_t foreign_depth_ = 0;
  bool rewriting_ = false;
};

// ---------------------------------------------------------------- conversion

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    std::string name = gumbo_normalized_tagname(element.tag);
    if (!name.empty()) return name;
  }
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data ? piece.data : "", piece.data ? piece.length : 0);
  for (char& c : name) c = lower_ascii(c);
  return name;
}

struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

}  // namespace

// ---------------------------------------------------------------- HtmlNode

const std::string* HtmlNode::find_attr(std::string_view attr_name) const {
  for (const HtmlAttribute& a : attributes) {
    if (a.name == attr_name) return &a.value;
  }
  return nullptr;
}

std::string_view HtmlNode::attr(std::string_view attr_name) const {
  const std::string* value = find_attr(attr_name);
  return value ? std::string_view(*value) : std::string_view();
}

bool HtmlNode::has_class(std::string_view class_name) const {
  const std::string* classes = find_attr("class");
  if (!classes || class_name.empty()) return false;
  std::string_view rest = *classes;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_ascii_space(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !is_ascii_space(rest[i])) ++i;
    if (rest.substr(start, i - start) == class_name) return true;
  }
  return false;
}

HtmlNode* HtmlNode::next_in(const HtmlNode* scope) const {
  if (first_child) return first_child;
  return next_skipping_children(scope);
}

HtmlNode* HtmlNode::next_skipping_children(const HtmlNode* scope) const {
  const HtmlNode* node = this;
  while (node && node != scope) {
    if (node->next_sibling) return node->next_sibling;
    node = node->parent;
  }
  return nullptr;
}

bool HtmlNode::is_inside(const HtmlNode* ancestor) const {
  for (const HtmlNode* node = this; node; node = node->parent) {
    if (node == ancestor) return true;
  }
  return false;
}

std::vector<HtmlNode*> HtmlNode::element_children() const {
  std::vector<HtmlNode*> out;
  for (HtmlNode* c = first_child; c; c = c->next_sibling) {
    if (c->is_element()) out.push_back(c);
  }
  return out;
}

void HtmlNode::remove() {
  if (!parent) return;
  (prev_sibling ? prev_sibling->next_sibling : parent->first_child) = next_sibling;
  (next_sibling ? next_sibling->prev_sibling : parent->last_child) = prev_sibling;
  parent = prev_sibling = next_sibling = nullptr;
}

void HtmlNode::append_child(HtmlNode* child) {
  child->remove();
  child->parent = this;
  child->prev_sibling = last_child;
  (last_child ? last_child->next_sibling : first_child) = child;
  last_child = child;
}

void HtmlNode::insert_before(HtmlNode* node) {
  if (!parent || node == this) return;
  node->remove();
  node->parent = parent;
  node->next_sibling = this;
  node->prev_sibling = prev_sibling;
  (prev_sibling ? prev_sibling->next_sibling : parent->first_child) = node;
  prev_sibling = node;
}

// ---------------------------------------------------------------- HtmlDocument

HtmlDocument::HtmlDocument() { root_ = make(HtmlNodeType::Document); }

HtmlNode* HtmlDocument::make(HtmlNodeType type) {
  HtmlNode& node = nodes_.emplace_back();
  node.type = type;
  node.index = nodes_.size() - 1;
  return &node;
}

HtmlNode* HtmlDocument::create_element(std::string name) {
  HtmlNode* node = make(HtmlNodeType::Element);
  node->name = std::move(name);
  return node;
}

HtmlNode* HtmlDocument::create_text(std::string text) {
  HtmlNode* node = make(HtmlNodeType::Text);
  node->text = std::move(text);
  return node;
}

HtmlNode* HtmlDocument::create_comment(std::string text) {
  HtmlNode* node = make(HtmlNodeType::Comment);
  node->text = std::move(text);
  return node;
}

HtmlNode* HtmlDocument::html_element() const {
  for (HtmlNode* c = root_->first_child; c; c = c->next_sibling) {
    if (c->is("html")) return c;
  }
  return nullptr;
}

HtmlNode* HtmlDocument::head() const {
  HtmlNode* html = html_element();
  for (HtmlNode* c = html ? html->first_child : nullptr; c; c = c->next_sibling) {
    if (c->is("head")) return c;
  }
  return nullptr;
}

HtmlNode* HtmlDocument::body() const {
  HtmlNode* html = html_element();
  for (HtmlNode* c = html ? html->first_child : nullptr; c; c = c->next_sibling) {
    if (c->is("body")) return c;
  }
  return nullptr;
}

HtmlDocument parse_html(std::string_view text, const HtmlParseLimits& limits) {
  if (text.size() > limits.max_input_bytes) text = text.substr(0, limits.max_input_bytes);
  std::string limited;
  if (NestingLimiter(text, limits).run(limited)) text = limited;

  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the error list is never read
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
      gumbo_parse_with_options(&options, text.data(), text.size()));

  HtmlDocument doc;
  // Pre-order walk with an explicit stack of (gumbo children, next index, our parent).
  struct Frame {
    const GumboVector* children;
    unsigned next;
    HtmlNode* parent;
  };
  std::vector<Frame> stack;
  stack.push_back({&output->document->v.document.children, 0, doc.root_});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children->length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* g = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    HtmlNode* parent = frame.parent;
    if (doc.nodes_.size() >= limits.max_nodes) break;
    switch (g->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        HtmlNode* node = doc.create_element(element_name(g->v.element));
        const GumboVector& attrs = g->v.element.attributes;
        node->attributes.reserve(attrs.length);
        for (unsigned a = 0; a < attrs.length; ++a) {
          const GumboAttribute* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
          node->attributes.push_back({attr->name, attr->value});
        }
        parent->append_child(node);
        stack.push_back({&g->v.element.children, 0, node});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE: parent->append_child(doc.create_text(g->v.text.text)); break;
      case GUMBO_NODE_COMMENT: parent->append_child(doc.create_comment(g->v.text.text)); break;
      case GUMBO_NODE_DOCUMENT: break;
    }
  }
  return doc;
}

// ---------------------------------------------------------------- serialisation

bool is_void_element(std::string_view name) {
  return in_list(
      name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
             "source", "track", "wbr", "basefont", "bgsound", "frame", "keygen"});
}

namespace {

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += attribute ? "<" : "&lt;"; break;
      case '>': out += attribute ? ">" : "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
}

void append_start_tag(std::string& out, const HtmlNode& node) {
  out += '<';
  out += node.name;
  for (const HtmlAttribute& a : node.attributes) {
    out += ' ';
    out += a.name;
    out += "=\"";
    append_escaped(out, a.value, true);
    out += '"';
  }
  out += '>';
}

/// Writes the contents of `scope` (and its own tags when `with_self`).
std::string serialise(const HtmlNode& scope, bool with_self) {
  std::string out;
  auto open = [&](const HtmlNode& node) {
    switch (node.type) {
      case HtmlNodeType::Element: append_start_tag(out, node); break;
      case HtmlNodeType::Text: {
        bool raw = node.parent && node.parent->is_element() &&
                   (is_raw_text_element(node.parent->name) && node.parent->name != "textarea" &&
                    node.parent->name != "title");
        if (raw) {
          out += node.text;
        } else {
          append_escaped(out, node.text, false);
        }
        break;
      }
      case HtmlNodeType::Comment:
        out += "<!--";
        out += node.text;
        out += "-->";
        break;
      case HtmlNodeType::Document: break;
    }
  };
  auto close = [&](const HtmlNode& node) {
    if (node.is_element() && !is_void_element(node.name)) {
      out += "</";
      out += node.name;
      out += '>';
    }
  };
  if (with_self) open(scope);
  const HtmlNode* node = scope.first_child;
  while (node) {
    open(*node);
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    close(*node);
    // climb to the next sibling, closing the elements we leave
    while (node != &scope && !node->next_sibling) {
      node = node->parent;
      if (node != &scope) close(*node);
    }
    node = node == &scope ? nullptr : node->next_sibling;
  }
  if (with_self) close(scope);
  return out;
}

}  // namespace

std::string outer_html(const HtmlNode& node) { return serialise(node, true); }

std::string inner_html(const HtmlNode& node) { return serialise(node, false); }

}  // namespace qelo
