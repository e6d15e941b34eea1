#include "html/selector.h"

#include <stdexcept>

#include "core/ascii.h"

namespace qelo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::vector<Selector::Complex> parse() {
    std::vector<Selector::Complex> group;
    while (true) {
      group.push_back(complex());
      skip_space();
      if (at_end()) break;
      if (text_[i_] != ',') fail("unexpected character");
      ++i_;
    }
    return group;
  }

 private:
  Selector::Complex complex() {
    Selector::Complex left_to_right;
    bool child = false;
    while (true) {
      skip_space();
      Selector::Compound c = compound();
      c.child_of_next = child;
      left_to_right.push_back(std::move(c));
      size_t before = i_;
      skip_space();
      if (at_end() || text_[i_] == ',') break;
      child = text_[i_] == '>';
      if (child) {
        ++i_;
      } else if (i_ == before) {
        fail("unexpected character");
      }
    }
    // Store right to left; the combinator flag belongs to the compound on
    // its right, i.e. "a > b" keeps "b must be a child of the next (a)".
    Selector::Complex out(left_to_right.rbegin(), left_to_right.rend());
    return out;
  }

  Selector::Compound compound() {
    Selector::Compound c;
    bool any = false;
    if (!at_end() && text_[i_] == '*') {
      ++i_;
      any = true;
    } else if (!at_end() && is_name_char(text_[i_])) {
      c.type = lower_ascii(name());
      any = true;
    }
    while (!at_end()) {
      char ch = text_[i_];
      if (ch == '.') {
        ++i_;
        c.classes.push_back(name());
      } else if (ch == '#') {
        ++i_;
        c.ids.push_back(name());
      } else if (ch == '[') {
        ++i_;
        c.attributes.push_back(attribute());
      } else {
        break;
      }
      any = true;
    }
    if (!any) fail("empty compound selector");
    return c;
  }

  Selector::Attribute attribute() {
    Selector::Attribute a;
    skip_space();
    a.name = lower_ascii(name());
    skip_space();
    if (!at_end() && text_[i_] == '=') {
      ++i_;
      skip_space();
      a.has_value = true;
      if (!at_end() && (text_[i_] == '"' || text_[i_] == '\'')) {
        char quote = text_[i_++];
        size_t close = text_.find(quote, i_);
        if (close == std::string_view::npos) fail("unclosed quote");
        a.value = std::string(text_.substr(i_, close - i_));
        i_ = close + 1;
      } else {
        a.value = name();
      }
      skip_space();
    }
    if (at_end() || text_[i_] != ']') fail("unsupported attribute selector");
    ++i_;
    return a;
  }

  std::string name() {
    size_t start = i_;
    while (!at_end() && is_name_char(text_[i_])) ++i_;
    if (i_ == start) fail("name expected");
    return std::string(text_.substr(start, i_ - start));
  }

  void skip_space() {
    while (!at_end() && is_space(text_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= text_.size(); }
  [[noreturn]] void fail(const char* what) const {
    throw std::invalid_argument("selector \"" + std::string(text_) + "\": " + what + " at " +
                                std::to_string(i_));
  }

  std::string_view text_;
  size_t i_ = 0;
};

bool matches_compound(const HtmlNode& e, const Selector::Compound& c) {
  if (!e.is_element()) return false;
  if (!c.type.empty() && !iequals(e.name, c.type)) return false;
  for (const std::string& id : c.ids) {
    const std::string* value = e.find_attr("id");
    if (!value || *value != id) return false;
  }
  for (const std::string& cls : c.classes) {
    if (!e.has_class(cls)) return false;
  }
  for (const Selector::Attribute& a : c.attributes) {
    const std::string* value = e.find_attr(a.name);
    if (!value || (a.has_value && *value != a.value)) return false;
  }
  return true;
}

/// Matches compounds [k..] of `complex` against `e` and its ancestors.
/// Backtracks over ancestors for the descendant combinator, so depth-bounded
/// trees keep this cheap; it loops over ancestors rather than recursing
/// deeper than the number of compounds.
bool matches_from(const HtmlNode& e, const Selector::Complex& complex, size_t k) {
  if (!matches_compound(e, complex[k])) return false;
  if (k + 1 == complex.size()) return true;
  bool child_only = complex[k].child_of_next;
  for (const HtmlNode* up = e.parent; up; up = up->parent) {
    if (matches_from(*up, complex, k + 1)) return true;
    if (child_only) break;
  }
  return false;
}

}  // namespace

Selector::Selector(std::string_view text) : group_(Parser(text).parse()) {}

bool Selector::matches(const HtmlNode& element) const {
  for (const Complex& complex : group_) {
    if (matches_from(element, complex, 0)) return true;
  }
  return false;
}

std::vector<HtmlNode*> select(const HtmlNode* scope, const Selector& selector) {
  std::vector<HtmlNode*> out;
  if (!scope) return out;
  for (HtmlNode* node = scope->first_child; node; node = node->next_in(scope)) {
    if (node->is_element() && selector.matches(*node)) out.push_back(node);
  }
  return out;
}

std::vector<HtmlNode*> select(const HtmlNode* scope, std::string_view selector) {
  return select(scope, Selector(selector));
}

HtmlNode* select_one(const HtmlNode* scope, const Selector& selector) {
  if (!scope) return nullptr;
  for (HtmlNode* node = scope->first_child; node; node = node->next_in(scope)) {
    if (node->is_element() && selector.matches(*node)) return node;
  }
  return nullptr;
}

HtmlNode* select_one(const HtmlNode* scope, std::string_view selector) {
  return select_one(scope, Selector(selector));
}

}  // namespace qelo
