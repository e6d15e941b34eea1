#include "system_tools/display_rules.h"

#include <gtest/gtest.h>

#include "core/json_text.h"

namespace qelo {
namespace {

using Names = std::vector<std::string>;

TEST(ScreenList, FromEachReplyForm) {
  EXPECT_EQ(screen_list(nullptr), Names{});
  EXPECT_EQ(screen_list(""), Names{});
  EXPECT_EQ(screen_list(Json::parse(R"(["A", "B"])")), (Names{"A", "B"}));
  EXPECT_EQ(screen_list(Json::parse("[]")), Names{});
  EXPECT_EQ(screen_list(R"(["HDMI-1", "eDP-1"])"), (Names{"HDMI-1", "eDP-1"}));  // JSON text
  EXPECT_EQ(screen_list("HDMI-1"), Names{"HDMI-1"});       // not JSON: one name
  EXPECT_EQ(screen_list(R"("HDMI-1")"), Names{"HDMI-1"});  // a quoted name
  EXPECT_EQ(screen_list("42"), Names{"42"});
  EXPECT_EQ(screen_list(R"({"a": 1, "b": 2})"), Names{R"({"a": 1, "b": 2})"});
  EXPECT_EQ(screen_list(Json::parse(R"(["A", 2])")), (Names{"A", "2"}));
}

TEST(BrightnessPercent, HalfToEven) {
  const std::pair<double, long long> cases[] = {
      {0.625, 62}, {0.375, 38}, {0.005, 0}, {0.015, 2}, {0.95, 95},  {1.0, 100},
      {0.0, 0},    {0.126, 13}, {0.5, 50},  {0.04, 4},  {0.945, 94}, {-0.2, -20},
  };
  for (auto [fraction, percent] : cases)
    EXPECT_EQ(brightness_percent(fraction), percent) << fraction;
  EXPECT_EQ(brightness_percent(1e300), 1000000000000000LL);  // held in range
}

}  // namespace
}  // namespace qelo
