#include "file_tools/readers/text_decode.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

TEST(TextDecode, Utf8IsStrict) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII text, long enough to take the eight-byte path", true},
      {"\xEF\xBB\xBF"
       "BOM",
       true},
      {"中文 and 𠮷", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"abc\xE4\xB8", false},   // cut at the end
      {"\x80", false},          // lone continuation
      {"12345678\xFF", false},  // after the fast path
  };
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextDecode, NormalizesLineEndingsAndKeepsBom) {
  std::string text =
      "<\r\xEF\xBB\xBF"
      "a\r\nb\rc\n\r\nd\r";
  ASSERT_TRUE(decode_utf8_in_place(text, 2));
  EXPECT_EQ(text,
            "<\r\xEF\xBB\xBF"
            "a\nb\nc\n\nd\n");  // before `from`: untouched

  std::string invalid = "<a\r\n\xFF";
  EXPECT_FALSE(decode_utf8_in_place(invalid, 1));
  EXPECT_EQ(invalid, "<a\r\n\xFF");
}

TEST(TextDecode, GbkDecodesAndNormalizes) {
  // "中文\r\n测试" in GBK
  std::string out = "<";
  append_gbk_text("\xD6\xD0\xCE\xC4\r\n\xB2\xE2\xCA\xD4\r", out);
  EXPECT_EQ(out, "<中文\n测试\n");
  out.clear();
  append_gbk_text("\x81\x40", out);
  EXPECT_EQ(out, "丂");  // a GBK extension character
}

TEST(TextDecode, GbkIsStrict) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      // The euro sign of code page 936 is no GBK character.
      {"ab\x80", "'gbk' codec can't decode byte 0x80 in position 2: illegal multibyte sequence"},
      {"\xFF", "'gbk' codec can't decode byte 0xff in position 0: illegal multibyte sequence"},
      {"\xD6\xD0\xD6",
       "'gbk' codec can't decode byte 0xd6 in position 2: incomplete multibyte sequence"},
      {"\xD6\x30", "'gbk' codec can't decode byte 0xd6 in position 0: illegal multibyte sequence"},
      {"\xA2\xA0", "'gbk' codec can't decode byte 0xa2 in position 0: illegal multibyte sequence"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    try {
      append_gbk_text(c.bytes, out);
      ADD_FAILURE() << "decoded " << c.message;
    } catch (const ReaderError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(out, "<");
  }
}

}  // namespace
}  // namespace qelo
