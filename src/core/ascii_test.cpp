#include "core/ascii.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

TEST(Ascii, FoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(lower_ascii("Content-TYPE: Ä 中文 @[`{"), "content-type: Ä 中文 @[`{");
  EXPECT_TRUE(iequals("HTTP/1.1", "http/1.1"));
  EXPECT_FALSE(iequals("http", "https"));
  EXPECT_FALSE(iequals("@", "`"));  // 0x40 and 0x60 differ by the case bit, but are no letters
  EXPECT_TRUE(starts_with_ci("HTTPS://x", "https://"));
  EXPECT_FALSE(starts_with_ci("htt", "http"));
  EXPECT_TRUE(starts_with_ci("AM/PM", "am/pm"));
}

TEST(Ascii, TrimsTheGivenCharactersAtTheEnds) {
  struct Case {
    std::string_view text;
    std::string_view set;
    std::string_view both;
    std::string_view end;
  } cases[] = {
      {" \tcharset = utf-8\t ", kAsciiBlanks, "charset = utf-8", " \tcharset = utf-8"},
      {"", kAsciiBlanks, "", ""},
      {" \t \t", kAsciiBlanks, "", ""},
      {"x-y: z\r\n", " \t\r\n", "x-y: z", "x-y: z"},
      {"\r\nv\r\n", kAsciiBlanks, "\r\nv\r\n", "\r\nv\r\n"},
      {"\xC2\xA0v\xC2\xA0", kAsciiBlanks, "\xC2\xA0v\xC2\xA0",
       "\xC2\xA0v\xC2\xA0"},  // NBSP is no blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_ascii(c.text, c.set), c.both) << c.text;
    EXPECT_EQ(trim_ascii_end(c.text, c.set), c.end) << c.text;
  }
}

TEST(Ascii, FindsWordsInListsAndArrays) {
  constexpr std::string_view kTags[] = {"p", "li", "td"};
  EXPECT_TRUE(in_list("li", kTags));
  EXPECT_FALSE(in_list("LI", kTags));
  EXPECT_TRUE(in_list("png", {"jpg", "png"}));
  EXPECT_FALSE(in_list("", {"jpg", "png"}));
  EXPECT_TRUE(is_ascii_space('\f'));
  EXPECT_FALSE(is_ascii_space('\v'));
}

}  // namespace
}  // namespace qelo
