#include "core/url_reference.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

struct Case {
  const char* reference;
  const char* expected;
};

// The reference resolution examples every URL library checks itself
// against, normal and abnormal, on the same base.
TEST(UrlReference, StandardExamples) {
  const char* base = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // beyond the root, odd segments, query and fragment edge cases
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_url_reference(base, c.reference), c.expected) << c.reference;
  }
}

TEST(UrlReference, PageAddresses) {
  const Case cases[] = {
      // a site root without a path: a relative path hangs off "/"
      {"https://ex.org|a.png", "https://ex.org/a.png"},
      {"https://ex.org?x=1|#top", "https://ex.org?x=1#top"},
      {"https://ex.org/docs/|?page=2", "https://ex.org/docs/?page=2"},
      {"https://ex.org/docs/a.html|//cdn.ex.org/x.js", "https://cdn.ex.org/x.js"},
      // text is kept as it stands: no encoding, no case folding
      {"https://Ex.org/Dir/p|新闻 列表.html", "https://Ex.org/Dir/新闻 列表.html"},
      {"https://ex.org/a|HTTPS://Other.org/Q", "HTTPS://Other.org/Q"},
      {"https://ex.org/a|mailto:x@ex.org", "mailto:x@ex.org"},
      // nothing to resolve against
      {"|/a/b", "/a/b"},
      {"/relative/base|x", "x"},
      {"ex.org/p|x", "x"},
      // a colon after a slash is no scheme
      {"https://ex.org/a/b|c/d:e", "https://ex.org/a/c/d:e"},
      {"https://ex.org/a/b|1a:x", "https://ex.org/a/1a:x"},
  };
  for (const Case& c : cases) {
    std::string_view both = c.reference;
    size_t bar = both.find('|');
    EXPECT_EQ(resolve_url_reference(both.substr(0, bar), both.substr(bar + 1)), c.expected) << both;
  }
}

TEST(UrlReference, Scheme) {
  EXPECT_TRUE(has_url_scheme("http://x"));
  EXPECT_TRUE(has_url_scheme("a+b-c.d:"));
  EXPECT_FALSE(has_url_scheme("1http://x"));
  EXPECT_FALSE(has_url_scheme(":x"));
  EXPECT_FALSE(has_url_scheme("a/b:c"));
  EXPECT_FALSE(has_url_scheme(""));
}

}  // namespace
}  // namespace qelo
