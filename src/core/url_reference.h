// Resolving a URL reference (a link's "href", an image's "src") against the
// address of the page that holds it, so that "/a/b", "../c", "?q=1" or
// "//host/x" become addresses that work on their own.
//
// Usage:
//   resolve_url_reference("https://ex.org/docs/a.html", "../img/b.png")
//     == "https://ex.org/img/b.png"
//
// The reference is split as URLs are (scheme, "//" authority, path, "?"
// query, "#" fragment) and joined with the base by the usual rules: the
// reference's parts replace the base's from its first present part on, a
// relative path is merged with the base's folder, and "." and ".."
// segments are removed. Text is joined as it stands: nothing is
// percent-encoded or decoded, and letter case is kept.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

/// True when `url` begins with a scheme ("http:", "mailto:"...): a letter,
/// then letters, digits, "+", "-" or ".", then ":".
bool has_url_scheme(std::string_view url);

/// `reference` resolved against `base`. A reference that has a scheme
/// comes back unchanged, and so does every reference when `base` has no
/// scheme (an empty base, say): there is nothing to resolve against.
std::string resolve_url_reference(std::string_view base, std::string_view reference);

}  // namespace qelo
