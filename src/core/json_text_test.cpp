#include "core/json_text.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

TEST(RealText, ShortestFormWithFraction) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {16.0, "16.0"},
      {15.6, "15.6"},
      {0.5, "0.5"},
      {1e16, "1e+16"},
      {1e-5, "1e-05"},
      {2400.0, "2400.0"},
      {0.0001, "0.0001"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {1.5e300, "1.5e+300"},
      {-2.25, "-2.25"},
      {9999999999999998.0, "9999999999999998.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(NumberText, EchoesIntegerOrReal) {
  EXPECT_EQ(number_text(Json::parse("16")), "16");
  EXPECT_EQ(number_text(Json::parse("16.0")), "16.0");
  EXPECT_EQ(number_text(Json::parse("-3")), "-3");
  EXPECT_EQ(number_text(Json::parse("15.6")), "15.6");
  EXPECT_EQ(number_text(Json::parse("18446744073709551615")), "18446744073709551615");
}

TEST(JsonText, LayoutsAndCharacterModes) {
  Json v = Json::parse(R"({"name":"报告😀","size":16,"r":16.0,"ok":true,"none":null,
                          "list":[1,"a"],"empty":{},"nil":[]})");
  EXPECT_EQ(to_json_text(v),
            R"({"name": "报告😀", "size": 16, "r": 16.0, "ok": true, "none": null, )"
            R"("list": [1, "a"], "empty": {}, "nil": []})");
  EXPECT_EQ(to_json_text(v, JsonLayout::Compact, JsonChars::Escaped).substr(0, 37),
            R"({"name": "\u62a5\u544a\ud83d\ude00", )");
  EXPECT_EQ(to_json_text(Json::parse(R"([{"a":1,"b":[2]}])"), JsonLayout::Indented),
            "[\n  {\n    \"a\": 1,\n    \"b\": [\n      2\n    ]\n  }\n]");
}

TEST(JsonText, EscapesControlsAndReplacesBadUtf8) {
  EXPECT_EQ(to_json_text(Json(std::string("a\"\\\n\t\x01\x7f"))), "\"a\\\"\\\\\\n\\t\\u0001\x7f\"");
  // A lone continuation byte and a truncated sequence become U+FFFD.
  Json bad = std::string("x\x80y\xe4\xbd");
  EXPECT_EQ(to_json_text(bad), "\"x\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd\"");
  EXPECT_EQ(to_json_text(bad, JsonLayout::Compact, JsonChars::Escaped),
            "\"x\\ufffdy\\ufffd\\ufffd\"");
}

TEST(ValueText, LogForms) {
  EXPECT_EQ(value_text(Json(true)), "True");
  EXPECT_EQ(value_text(Json(nullptr)), "None");
  EXPECT_EQ(value_text(Json("路径")), "路径");
  EXPECT_EQ(value_text(Json::parse(R"({"a":[1,2.5]})")), R"({"a": [1, 2.5]})");
}

}  // namespace
}  // namespace qelo

namespace qelo {
namespace {

TEST(WriteJson, PiecesJoinToTheWholeText) {
  // Long runs, escapes and multi-byte characters across piece boundaries.
  std::string big;
  for (int i = 0; i < 50000; ++i) big += (i % 7 == 0) ? "报告\n\"x\"\x80" : "abcdefgh";
  Json v = Json::object();
  v["list"] = Json::array({1, 2.5, big, Json::object({{"k", big}})});
  for (JsonChars chars : {JsonChars::AsIs, JsonChars::Escaped}) {
    std::string joined;
    size_t pieces = 0;
    write_json(v, JsonLayout::Compact, chars, [&](std::string_view piece) {
      joined += piece;
      ++pieces;
    });
    EXPECT_EQ(joined, to_json_text(v, JsonLayout::Compact, chars));
    EXPECT_GT(pieces, 10u);
  }
}

}  // namespace
}  // namespace qelo

namespace qelo {
namespace {

TEST(JsonText, SpecialBytesAnywhereInALongRun) {
  for (const char* special : {"\"", "\\", "\x1f", "\n", "\x7f", "\xc3\xa9"}) {
    for (size_t pos = 0; pos < 17; ++pos) {
      std::string text(17, 'a');
      text.replace(pos, 1, special);
      std::string expected = text;
      if (std::string(special) == "\"") expected.replace(pos, 1, "\\\"");
      if (std::string(special) == "\\") expected.replace(pos, 1, "\\\\");
      if (std::string(special) == "\x1f") expected.replace(pos, 1, "\\u001f");
      if (std::string(special) == "\n") expected.replace(pos, 1, "\\n");
      EXPECT_EQ(to_json_text(Json(text)), "\"" + expected + "\"") << pos;
    }
  }
}

}  // namespace
}  // namespace qelo
