#include "http/charset.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace qelo::http {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(DeclaredCharset, ReadsTheParameterOrTheTextDefault) {
  EXPECT_EQ(declared_charset("text/html; charset=GBK"), "GBK");
  EXPECT_EQ(declared_charset("text/html;charset=\"utf-8\""), "utf-8");
  EXPECT_EQ(declared_charset("application/json; Charset='latin1' ; x=y"), "latin1");
  EXPECT_EQ(declared_charset("text/plain"), "ISO-8859-1");
  EXPECT_EQ(declared_charset("TEXT/HTML"), "ISO-8859-1");
  EXPECT_EQ(declared_charset("application/json"), std::nullopt);
  EXPECT_EQ(declared_charset(std::nullopt), std::nullopt);
}

TEST(Utf8Lossy, ReplacesEachBadByte) {
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b\xC3"),
            "a" + kReplacement + "b" + kReplacement);
  EXPECT_EQ(to_valid_utf8("中文"), "中文");
}

TEST(PageText, FollowsTheDeclaredCharsetOnlyWhenItRoundTrips) {
  const std::string gbk = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";  // 你好，世界 in GBK
  // Declared UTF-8 with a stray byte: kept, the byte as U+FFFD.
  EXPECT_EQ(page_text("caf\xC3\xA9 \xFF!", std::string("utf-8")), "café " + kReplacement + "!");
  // Declared ISO-8859-1 (a bare text type) over valid UTF-8: read as UTF-8.
  EXPECT_EQ(page_text("café", std::string("ISO-8859-1")), "café");
  // Declared GBK over GBK bytes: not UTF-8 after the round trip, so the
  // detector decides, and finds a Chinese charset.
  std::string text = page_text(gbk + gbk + gbk, std::string("GBK"));
  EXPECT_NE(text.find("你好，世界"), std::string::npos) << text;
  // An unknown declared charset falls back to detection.
  EXPECT_EQ(page_text("plain ascii", std::string("x-no-such")), "plain ascii");
}

TEST(PageText, DecodesLatin1ByDetectionWhenUndeclared) {
  std::string latin1 =
      "Le caf\xE9 est tr\xE8s bon, la cr\xE8me br\xFBl\xE9"
      "e aussi.";
  std::string text = page_text(latin1, std::nullopt);
  EXPECT_NE(text.find("café"), std::string::npos) << text;
  EXPECT_NE(text.find("brûlée"), std::string::npos) << text;
}

}  // namespace
}  // namespace qelo::http
