// Text helpers for the ASCII range: case folding, case-insensitive
// comparison, white space, trims and membership in a list of words.
//
// Only the letters A-Z and a-z fold; every other byte (UTF-8 sequences
// included) stays as it is, so these suit protocol names, tags, file
// extensions and keywords, not text in a natural language. Header-only, so
// that the document reader module can use them without linking the core
// library.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace qelo {

/// Space and horizontal tab: the blanks of HTTP header fields and
/// parameters.
inline constexpr std::string_view kAsciiBlanks = " \t";

/// `c` with A-Z turned into a-z.
constexpr char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with A-Z turned into a-z.
inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

/// True when `a` and `b` are equal but for the case of A-Z.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

/// True when `text` begins with `prefix`, the case of A-Z aside.
constexpr bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

/// True for A-Z and a-z.
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// True for the white space of HTML: space, tab, line feed, carriage
/// return and form feed.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// True for the ASCII control characters: U+0000 to U+001F and U+007F.
constexpr bool is_ascii_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// Why `text` (named `what`) cannot be used as an address, a path or a
/// program argument: "{what} holds the control character U+00XX at byte N"
/// for its first control character; "" when it holds none. A NUL would cut
/// the text short in every system call, and a line break or an escape has
/// no place in a name.
inline std::string control_character_problem(std::string_view text, std::string_view what) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!is_ascii_control(text[i])) continue;
    static constexpr char kHex[] = "0123456789ABCDEF";
    unsigned char c = static_cast<unsigned char>(text[i]);
    return std::string(what) + " holds the control character U+00" + kHex[c >> 4] + kHex[c & 15] +
           " at byte " + std::to_string(i);
  }
  return {};
}

/// `text` without the characters of `set` at its end.
constexpr std::string_view trim_ascii_end(std::string_view text,
                                          std::string_view set = kAsciiBlanks) {
  size_t end = text.find_last_not_of(set);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

/// `text` without the characters of `set` at its start and its end.
constexpr std::string_view trim_ascii(std::string_view text, std::string_view set = kAsciiBlanks) {
  size_t start = text.find_first_not_of(set);
  return start == std::string_view::npos ? std::string_view()
                                         : trim_ascii_end(text.substr(start), set);
}

/// True when `word` is one of `list` (an array or container of texts),
/// compared exactly.
template <class List>
bool in_list(std::string_view word, const List& list) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

/// True when `word` is one of `list`, compared exactly:
/// `in_list(ext, {"png", "jpg"})`.
inline bool in_list(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace qelo
