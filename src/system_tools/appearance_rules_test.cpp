/*
 * Checks the pure appearance rules directly, with no bus: font-table lookups and tie-breaking, the
 * edge cases of percent decoding, the local-path rule, and wallpaper id extraction and cycling.
 * Most tests loop over case tables and stream the input with any failure.
 */
#include "system_tools/appearance_rules.h"

#include <gtest/gtest.h>

#include "core/json_text.h"

namespace qelo {
namespace {

TEST(FontSizeTable, SizesAndPointSizes) {
  EXPECT_EQ(point_size_for(11), 8.25);
  EXPECT_EQ(point_size_for(16), 12.0);
  EXPECT_EQ(point_size_for(16.0), 12.0);
  EXPECT_EQ(point_size_for(20), 15.0);
  // 0.0, fractions and the missing 17 and 19 all give nothing.
  for (double missing : {17.0, 19.0, 10.0, 21.0, 16.5, 0.0}) {
    EXPECT_FALSE(point_size_for(missing)) << missing;
  }
}

TEST(FontSizeTable, NearestRowTiesToTheSmallerSize) {
  // Below the table gives 11 and above it gives 20. 8.625 lies halfway between 8.25 and 9.0, so
  // the tie goes to 11.
  const std::pair<double, int> cases[] = {
      {12.75, 16},  // equally near 12.0 and 13.5
      {14.25, 18},  // equally near 13.5 and 15.0
      {7.0, 11},   {-5.0, 11}, {16.0, 20}, {1e9, 20},  {10.5, 14},
      {8.625, 11}, {9.0, 12},  {12.0, 16}, {13.6, 18},
  };
  for (auto [points, size] : cases) EXPECT_EQ(nearest_font_size(points), size) << points;
}

TEST(PercentDecode, EscapesOnly) {
  // Hex may be upper or lower case. A "%" without two hex digits after it stays literal, and
  // "%252F" decodes once to "%2F", not to "/".
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b.jpg", "a b.jpg"},
      {"%E4%B8%AD.png", "中.png"},
      {"%e4%b8%ad", "中"},                     // lower-case hex
      {"a+b", "a+b"},                          // "+" is no blank
      {"100%", "100%"},                        // "%" at the end
      {"%2", "%2"},                            // one digit
      {"%zz%4", "%zz%4"},                      // no hex digits
      {"%ff.jpg", "\xEF\xBF\xBD.jpg"},         // not UTF-8: U+FFFD
      {"%E4%B8", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut sequence: one U+FFFD per byte
      {"file:///tmp/x.jpg", "file:///tmp/x.jpg"},
      {"%252F", "%2F"},  // decoded once
  };
  for (auto [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(PercentDecode, LocalPathKeepsAbsolutePathsUndecoded) {
  // Only a leading "/" skips decoding; "%2Ftmp%2Fx" starts with "%", so it is decoded into an
  // absolute path.
  EXPECT_EQ(wallpaper_local_path("/tmp/a%20b.jpg"), "/tmp/a%20b.jpg");
  EXPECT_EQ(wallpaper_local_path("a%20b.jpg"), "a b.jpg");
  EXPECT_EQ(wallpaper_local_path("%2Ftmp%2Fx"), "/tmp/x");
}

TEST(WallpaperList, IdsOfObjectsWithId) {
  // The 7, the object without Id and the text "c" are all skipped.
  EXPECT_EQ(wallpaper_ids(
                Json::parse(R"([7, {"Id": "a", "Name": "x"}, {"Name": "b"}, "c", {"Id": "d"}])")),
            (std::vector<std::string>{"a", "d"}));
  EXPECT_TRUE(wallpaper_ids(Json::parse(R"({"Id": "a"})")).empty());
  EXPECT_TRUE(wallpaper_ids(Json::parse("[]")).empty());
}

TEST(WallpaperList, NextPosition) {
  const std::vector<std::string> abc{"a", "b", "c"};
  EXPECT_EQ(next_wallpaper_position(abc, "b"), 2u);
  EXPECT_EQ(next_wallpaper_position(abc, "c"), 0u);
  EXPECT_EQ(next_wallpaper_position(abc, "x"), 0u);  // not in the list
  EXPECT_EQ(next_wallpaper_position(abc, ""), 1u);   // no current wallpaper
  EXPECT_EQ(next_wallpaper_position({"a"}, ""), 0u);
  // With duplicates, the first "a" at position 0 decides, so the next position is 1.
  EXPECT_EQ(next_wallpaper_position({"a", "b", "a"}, "a"), 1u);  // first position counts
}

}  // namespace
}  // namespace qelo
