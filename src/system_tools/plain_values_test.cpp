#include "system_tools/plain_values.h"

#include <gtest/gtest.h>

#include "core/args.h"
#include "core/json_text.h"

namespace qelo {
namespace {

TEST(DesktopValues, ReplyText) {
  EXPECT_EQ(reply_text("eDP-1", "Primary"), "eDP-1");
  EXPECT_EQ(reply_text(nullptr, "Primary"), "");
  EXPECT_THROW(reply_text(7, "Primary"), TypeMismatch);
}

TEST(DesktopValues, RealsFromNumbersAndTexts) {
  EXPECT_EQ(real_value(12.75), 12.75);
  EXPECT_EQ(real_value(12), 12.0);
  EXPECT_EQ(real_value(" 9.75 "), 9.75);
  EXPECT_EQ(real_value("+1e1"), 10.0);
  for (const Json& no : {Json(true), Json("abc"), Json("12px"), Json(""), Json("nan"),
                         Json(nullptr), Json::array({1})}) {
    EXPECT_FALSE(real_value(no)) << no;
  }
}

TEST(DesktopValues, WholeNumbersAndChoices) {
  EXPECT_EQ(integer_value(2), 2);
  EXPECT_EQ(integer_value(3.0), 3);
  EXPECT_EQ(integer_value(" 3 "), 3);
  EXPECT_FALSE(integer_value(2.5));
  EXPECT_FALSE(integer_value("2.0"));
  EXPECT_FALSE(integer_value(true));
  EXPECT_FALSE(integer_value(Json(18446744073709551615ULL)));

  EXPECT_EQ(choice_value(1, 3), 1);
  EXPECT_EQ(choice_value(1.0, 3), 1);
  for (const Json& no : {Json(3), Json(-1), Json(1.5), Json(true), Json("1"), Json(nullptr)}) {
    EXPECT_FALSE(choice_value(no, 3)) << no;
  }
}

TEST(DesktopValues, JsonReplies) {
  EXPECT_EQ(parse_json_reply(R"([{"Path": "/a"}])", "adapter list")[0]["Path"], "/a");
  try {
    parse_json_reply("[1,", "adapter list");
    FAIL() << "no failure";
  } catch (const NotJson& e) {
    EXPECT_STREQ(e.what(), "adapter list is not JSON: syntax error at byte 4");
  }
  EXPECT_THROW(parse_json_reply(5, "adapter list"), TypeMismatch);
}

}  // namespace
}  // namespace qelo
