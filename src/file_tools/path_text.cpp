#include "file_tools/path_text.h"

#include <locale.h>
#include <wctype.h>

#include <vector>

#include "core/utf8.h"

namespace qelo {
namespace {

/// True when `text` is not empty and consists of dots only.
bool all_dots(std::string_view text) {
  return !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
}

/// Position of the dot that starts the suffix of `name`, or npos.
size_t suffix_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || all_dots(name.substr(0, dot))) {
    return std::string_view::npos;
  }
  return dot;
}

/// Lower-case mapping of one code point: the Unicode simple mapping of the
/// C library's built-in UTF-8 locale (the process locale is never changed),
/// or ASCII alone where that locale is missing.
char32_t lower_char(char32_t c) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (c < 0x80 || !utf8) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string path_extension(std::string_view path) {
  std::string_view name = last_component(path);
  size_t dot = suffix_dot(name);
  if (dot == std::string_view::npos) return {};
  return lower_text(name.substr(dot + 1));
}

std::string_view name_suffix(std::string_view name) {
  size_t dot = suffix_dot(name);
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string batch_name(std::string_view stem, std::string_view old_name, size_t position,
                       size_t count) {
  std::string out(stem);
  if (count > 1) out.append("_").append(std::to_string(position));
  out += name_suffix(old_name);
  return out;
}

std::string path_join(std::string_view folder, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string renamed_path(std::string_view old_path, std::string_view new_name) {
  std::vector<std::string_view> parts;
  auto add_components = [&parts](std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view part = text.substr(start, end - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = end + 1;
    }
  };
  bool absolute = !old_path.empty() && old_path.front() == '/';
  add_components(old_path);
  if (!parts.empty()) parts.pop_back();  // the last component is replaced
  if (!new_name.empty() && new_name.front() == '/') {
    absolute = true;
    parts.clear();
  }
  add_components(new_name);

  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const long c = decode_utf8(text, i);
    if (c < 0) {  // not UTF-8: keep the byte as it is
      out += text[start];
      continue;
    }
    const char32_t lower = lower_char(static_cast<char32_t>(c));
    if (lower == static_cast<char32_t>(c)) {
      out.append(text.substr(start, i - start));
    } else {
      append_utf8(out, lower);
    }
  }
  return out;
}

}  // namespace qelo
