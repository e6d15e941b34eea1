#include "core/url_reference.h"

#include <optional>

#include "core/ascii.h"

namespace qelo {
namespace {

/// The five parts of a URL reference; an absent part differs from an
/// empty one ("x?" has an empty query, "x" none).
struct UrlParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

size_t scheme_length(std::string_view url) {
  if (url.empty() || !is_ascii_letter(url[0])) return 0;
  for (size_t i = 1; i < url.size(); ++i) {
    char c = url[i];
    if (c == ':') return i;
    bool ok = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return 0;
  }
  return 0;
}

UrlParts split(std::string_view url) {
  UrlParts parts;
  if (size_t n = scheme_length(url)) {
    parts.scheme = url.substr(0, n);
    url.remove_prefix(n + 1);
  }
  if (size_t hash = url.find('#'); hash != std::string_view::npos) {
    parts.fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  if (size_t mark = url.find('?'); mark != std::string_view::npos) {
    parts.query = url.substr(mark + 1);
    url = url.substr(0, mark);
  }
  if (url.substr(0, 2) == "//") {
    size_t end = url.find('/', 2);
    parts.authority = url.substr(2, end == std::string_view::npos ? url.size() - 2 : end - 2);
    url = end == std::string_view::npos ? std::string_view() : url.substr(end);
  }
  parts.path = url;
  return parts;
}

/// `path` without its "." and ".." segments; ".." never climbs above the
/// root, and a path that ended in a dot segment keeps its final "/".
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      std::string_view segment = in.substr(0, next);
      out += segment;
      in.remove_prefix(segment.size());
    }
  }
  return out;
}

/// The reference's relative path put in the base's folder.
std::string merge(const UrlParts& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

}  // namespace

bool has_url_scheme(std::string_view url) { return scheme_length(url) > 0; }

std::string resolve_url_reference(std::string_view base_text, std::string_view reference) {
  if (has_url_scheme(reference) || !has_url_scheme(base_text)) return std::string(reference);
  UrlParts base = split(base_text);
  UrlParts ref = split(reference);
  UrlParts target;
  std::string path;
  target.scheme = base.scheme;
  if (ref.authority) {
    target.authority = ref.authority;
    path = remove_dot_segments(ref.path);
    target.query = ref.query;
  } else {
    target.authority = base.authority;
    if (ref.path.empty()) {
      path = base.path;
      target.query = ref.query ? ref.query : base.query;
    } else {
      path = remove_dot_segments(ref.path.front() == '/' ? std::string(ref.path)
                                                         : merge(base, ref.path));
      target.query = ref.query;
    }
  }
  target.fragment = ref.fragment;

  std::string out(*target.scheme);
  out += ':';
  if (target.authority) out.append("//").append(*target.authority);
  out += path;
  if (target.query) out.append("?").append(*target.query);
  if (target.fragment) out.append("#").append(*target.fragment);
  return out;
}

}  // namespace qelo
