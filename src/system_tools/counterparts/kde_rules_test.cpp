// The pure rules of the KDE counterparts where the headless Plasma session
// shows too few cases: kscreen-doctor's screen list and the layouts made of
// it, and what goes into the shell's scripts. (The programs themselves are
// covered end to end: tests/test_real_kde_tools.py.)
#include <gtest/gtest.h>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "system_tools/appearance_rules.h"
#include "system_tools/counterparts/kde_config.h"
#include "system_tools/counterparts/kde_screen.h"
#include "system_tools/counterparts/kde_settings.h"
#include "system_tools/counterparts/kde_shell.h"

namespace qelo {
namespace {

KdeScreen screen(long long id, bool enabled, bool primary, long long x, long long width = 1000) {
  KdeScreen s;
  s.id = id;
  s.name = "S" + std::to_string(id);
  s.enabled = enabled;
  s.primary = primary;
  s.x = x;
  s.width = width;
  return s;
}

TEST(KscreenScreens, ReadsConnectedOutputsWithTheirPrimaryAndLogicalWidth) {
  const Json answer = Json::parse(R"({"outputs": [
    {"id": 1, "name": "eDP-1", "connected": true, "enabled": true, "priority": 2,
     "pos": {"x": 0, "y": 0}, "size": {"width": 2880, "height": 1800}, "scale": 2},
    {"id": 2, "name": "DP-1", "connected": false, "enabled": false},
    {"id": 3, "name": "HDMI-1", "connected": true, "enabled": true, "primary": true,
     "pos": {"x": 1440, "y": 0}, "size": {"width": 1920, "height": 1080}}]})");
  const std::vector<KdeScreen> screens = kscreen_screens(answer);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].name, "eDP-1");
  EXPECT_FALSE(screens[0].primary);  // priority 2
  EXPECT_EQ(screens[0].width, 1440);
  EXPECT_TRUE(screens[1].primary);  // no priority: the older "primary"
  EXPECT_EQ(screens[1].x, 1440);
  EXPECT_THROW(kscreen_screens(Json::parse(R"({"screen": {}})")), KdeProgramFailed);
  EXPECT_THROW(kscreen_screens(Json::parse(R"({"outputs": [{"connected": true}]})")),
               KdeProgramFailed);
}

TEST(KscreenModeArgs, LayoutsByIdWithThePrimaryFirst) {
  struct Case {
    std::vector<KdeScreen> screens;
    bool copy;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // extended already, or copied already: nothing to do
      {{screen(1, true, true, 0), screen(2, true, false, 1000)}, false, {}},
      {{screen(1, true, true, 0), screen(2, true, false, 0)}, true, {}},
      // copy: everything on at (0,0)
      {{screen(1, true, true, 0), screen(2, true, false, 1000)},
       true,
       {"output.1.enable", "output.1.position.0,0", "output.2.enable", "output.2.position.0,0"}},
      // extend from copy, the primary (2) first, each as wide as it is
      {{screen(1, true, false, 0, 800), screen(2, true, true, 0, 1200)},
       false,
       {"output.2.enable", "output.2.position.0,0", "output.1.enable", "output.1.position.1200,0"}},
      // a screen that is off is switched on by either
      {{screen(1, true, true, 0), screen(2, false, false, 1000)},
       false,
       {"output.1.enable", "output.1.position.0,0", "output.2.enable", "output.2.position.1000,0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(kscreen_mode_args(c.screens, c.copy), c.args);
}

TEST(KdeFont, OnlyThePointSizeChanges) {
  struct Case {
    std::string font;
    double points;
    std::string written;
    double read;  // the point size of `font`
  };
  const Case cases[] = {
      {"Noto Sans,10,-1,5,50,0,0,0,0,0", 13.5, "Noto Sans,13.5,-1,5,50,0,0,0,0,0", 10},
      // Qt 6's longer form; a whole size has no ".0"
      {"Inter,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1", 12.0, "Inter,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1",
       11},
      // a font given in pixels gets a point size instead
      {"Cantarell,-1,16,5,50,0,0,0,0,0", 9.0, "Cantarell,9,-1,5,50,0,0,0,0,0", 0},
      // no usable font: Plasma's default
      {"", 15.0, "Noto Sans,15,-1,5,50,0,0,0,0,0", 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kde_font_with_points(c.font, c.points), c.written) << c.font;
    EXPECT_EQ(kde_font_text_points(c.font), c.read) << c.font;
  }
}

TEST(JsStringLiteral, NothingLeavesTheString) {
  EXPECT_EQ(js_string_literal("a'b\"c\\d"), R"("a'b\"c\\d")");
  EXPECT_EQ(js_string_literal("x\ny</script>"), R"("x\ny</script>")");
  // Line separators end a line in older JavaScript; everything beyond
  // ASCII is escaped.
  EXPECT_EQ(js_string_literal("\xe2\x80\xa8\xe5\xa3\x81"), R"("\u2028\u58c1")");
}

TEST(FileUri, EscapesWhatAUrlWouldMisread) {
  EXPECT_EQ(file_uri("/w/a b#1%2?.png"), "file:///w/a%20b%231%252%3F.png");
  EXPECT_EQ(path_of_uri(file_uri("/w/a b#1%2?.png")), "/w/a b#1%2?.png");
  EXPECT_EQ(path_of_uri("/plain/path"), "/plain/path");
}

}  // namespace
}  // namespace qelo
