#include <gtest/gtest.h>

#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

using Lines = std::vector<std::string>;
const char kUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";

class DisplayTest : public DesktopOpTest {
 protected:
  void screens(Json names, Json mode, Json primary) {
    bus.reply("DISPLAY", "ListOutputNames", std::move(names));
    bus.reply("DISPLAY", "DisplayMode", std::move(mode));
    bus.reply("DISPLAY", "Primary", std::move(primary));
  }
  Outcome display_mode(const Json& mode) {
    return run([&](CallContext& c) { return _display_mode(mode, c); });
  }
  Outcome switch_screen() {
    return run([](CallContext& c) { return _switch_screen(c); });
  }
  Outcome eyes(const Json& on) {
    return run([&](CallContext& c) { return _display_eyes_protection(on, c); });
  }
  Outcome brightness(const Json& value, const Json& adjustment) {
    return run([&](CallContext& c) { return _adjust_display_brightness(value, adjustment, c); });
  }
};

// ---- display mode ----

TEST_F(DisplayTest, DisplayModeSwitchesWithThePrimaryScreen) {
  screens(Json::parse(R"(["A", "B"])"), 2, "A");
  EXPECT_EQ(display_mode("Copy"), Outcome::success("成功设置显示模式为: Copy"));
  EXPECT_EQ(calls(), (Lines{"send DISPLAY.ListOutputNames", "get DISPLAY.DisplayMode",
                            "get DISPLAY.Primary", R"(send DISPLAY.SwitchMode [1, "A"])"}));
}

TEST_F(DisplayTest, DisplayModeAlreadySetCallsNothingMore) {
  screens(R"(["A", "B"])", "2", "A");  // a JSON text list, the mode as text
  EXPECT_EQ(display_mode("Extend"), Outcome::success("当前显示模式已为: Extend"));
  EXPECT_EQ(calls(), (Lines{"send DISPLAY.ListOutputNames", "get DISPLAY.DisplayMode"}));
}

TEST_F(DisplayTest, DisplayModeFailures) {
  for (const Json& mode : {Json("copy"), Json("EXTEND"), Json(""), Json(1)}) {
    EXPECT_EQ(display_mode(mode),
              Outcome::failure(ErrorKind::InvalidArgument, "无效的显示模式 " + value_text(mode) +
                                                               "，只支持: Copy复制, Extend扩展"));
  }
  EXPECT_TRUE(bus.calls.empty()) << "no service is called";

  const struct {
    Json names, mode, primary;
    Outcome outcome;
  } cases[] = {
      {"HDMI-1", 1, "A",
       Outcome::failure(ErrorKind::OperationFailed, "只有一个屏幕，无法设置显示模式")},
      {nullptr, 1, "A",
       Outcome::failure(ErrorKind::OperationFailed, "只有一个屏幕，无法设置显示模式")},
      {Json::parse(R"(["A", "B"])"), 1, "",
       Outcome::failure(ErrorKind::OperationFailed, "获取主屏幕失败")},
      {Json::parse(R"(["A", "B"])"), "x", "A",
       Outcome::failure(ErrorKind::OperationFailed,
                        "设置显示模式失败: DisplayMode does not read as an integer: \"x\"")},
  };
  for (const auto& c : cases) {
    screens(c.names, c.mode, c.primary);
    EXPECT_EQ(display_mode("Extend"), c.outcome) << c.names;
  }
  bus.fail("DISPLAY", "ListOutputNames", kUnknown, "gone");
  EXPECT_EQ(display_mode("Copy"),
            Outcome::failure(ErrorKind::OperationFailed,
                             std::string("设置显示模式失败: ") + kUnknown + ": gone"));
}

// ---- switch screen ----

TEST_F(DisplayTest, SwitchScreenInSingleModeMovesOn) {
  const std::pair<const char*, const char*> cases[] = {{"B", "C"}, {"C", "A"}, {"A", "B"}};
  for (auto [primary, next] : cases) {
    bus.calls.clear();
    screens(Json::parse(R"(["A", "B", "C"])"), 3, primary);
    EXPECT_EQ(switch_screen(), Outcome::success(std::string("成功切换主屏幕到: ") + next));
    EXPECT_EQ(calls(), (Lines{"get DISPLAY.DisplayMode", "get DISPLAY.Primary",
                              "send DISPLAY.ListOutputNames",
                              std::string(R"(send DISPLAY.SwitchMode [3, ")") + next + "\"]"}));
  }
  screens(Json::parse(R"(["A", "B", "C"])"), 3, "D");
  EXPECT_EQ(switch_screen(),
            Outcome::failure(ErrorKind::OperationFailed, "当前屏幕不在屏幕列表中"));
}

TEST_F(DisplayTest, SwitchScreenFromCopyOrExtendGoesSingle) {
  for (const Json& mode : {Json(1), Json(2), Json(7)}) {
    bus.calls.clear();
    screens(Json::parse(R"(["A", "B"])"), mode, "A");
    EXPECT_EQ(switch_screen(), Outcome::success("成功切换到单屏模式，主屏幕: A"));
    EXPECT_EQ(calls().back(), R"(send DISPLAY.SwitchMode [3, "A"])");
  }
}

TEST_F(DisplayTest, SwitchScreenFailures) {
  screens(Json::parse(R"(["A"])"), 3, "A");
  EXPECT_EQ(switch_screen(),
            Outcome::failure(ErrorKind::OperationFailed, "只有一个屏幕，无法切换"));
  screens(Json::parse(R"(["A", "B"])"), 3, "");
  EXPECT_EQ(switch_screen(), Outcome::failure(ErrorKind::OperationFailed, "获取主屏幕失败"));
  bus.fail("DISPLAY", "DisplayMode", kUnknown, "gone");
  EXPECT_EQ(switch_screen(), Outcome::failure(ErrorKind::OperationFailed,
                                              std::string("切换屏幕失败: ") + kUnknown + ": gone"));
}

// ---- eye protection ----

TEST_F(DisplayTest, EyeProtection) {
  const struct {
    Json support;
    bool on;
    Outcome outcome;
    Lines settings;
  } cases[] = {
      {nullptr,
       true,
       Outcome::success("护眼模式已启用"),
       {"send DISPLAY.SetMethodAdjustCCT [2]", "send DISPLAY.SetColorTemperature [3500]"}},
      {true,
       true,
       Outcome::success("护眼模式已启用"),
       {"send DISPLAY.SetMethodAdjustCCT [2]", "send DISPLAY.SetColorTemperature [3500]"}},
      {true, false, Outcome::success("护眼模式已禁用"), {"send DISPLAY.SetMethodAdjustCCT [0]"}},
      {false, true, Outcome::failure(ErrorKind::OperationFailed, "设备不支持色温调节"), {}},
      {"yes",
       true,
       Outcome::failure(
           ErrorKind::OperationFailed,
           "配置护眼模式失败: SupportSetColorTemperature did not answer a boolean: \"yes\""),
       {}},
  };
  for (const auto& c : cases) {
    bus.calls.clear();
    bus.reply("DISPLAY", "SupportSetColorTemperature", c.support);
    EXPECT_EQ(eyes(c.on), c.outcome) << c.support;
    Lines expected{"send DISPLAY.SupportSetColorTemperature"};
    expected.insert(expected.end(), c.settings.begin(), c.settings.end());
    EXPECT_EQ(calls(), expected) << c.support;
  }
  bus.calls.clear();
  EXPECT_EQ(eyes("true"), Outcome::failure(ErrorKind::OperationFailed,
                                           "配置护眼模式失败: on must be a boolean, not string"));
  EXPECT_TRUE(bus.calls.empty()) << "no service is called";
}

// ---- brightness ----

TEST_F(DisplayTest, RelativeBrightnessRoundsHalfToEven) {
  const struct {
    double fraction;
    Json adjustment;
    const char* result;
    Json sent;  // null: nothing set
  } cases[] = {
      {0.95, 1, "成功设置亮度为: 100%", 1.0},
      {1.0, 1, "亮度已达到最大值（100%）", nullptr},
      {0.625, 1, "成功设置亮度为: 72%", 0.72},   // 62.5 rounds to 62
      {0.375, -1, "成功设置亮度为: 28%", 0.28},  // 37.5 rounds to 38
      {0.04, -1, "成功设置亮度为: 0%", 0.0},
      {0.005, -1, "亮度已达到最小值（0%）", nullptr},  // 0.5 rounds to 0
      {0.5, 5, "成功设置亮度为: 40%", 0.4},            // any other value lowers
      {0.5, -1.0, "成功设置亮度为: 40%", 0.4},
  };
  for (const auto& c : cases) {
    bus.calls.clear();
    bus.reply("DISPLAY", "Primary", "eDP-1");
    bus.reply("DISPLAY", "Brightness", Json{{"HDMI-1", 0.1}, {"eDP-1", c.fraction}});
    EXPECT_EQ(brightness(-1, c.adjustment), Outcome::success(c.result)) << c.fraction;
    Lines expected{"get DISPLAY.Primary", "get DISPLAY.Brightness"};
    if (!c.sent.is_null()) {
      expected.push_back("send DISPLAY.SetAndSaveBrightness " +
                         to_json_text(Json::array({"eDP-1", c.sent})));
      EXPECT_TRUE(bus.calls.back().args[1].is_number_float());
    }
    EXPECT_EQ(calls(), expected) << c.fraction;
  }
}

TEST_F(DisplayTest, AbsoluteBrightnessEchoesTheValue) {
  const std::tuple<Json, const char*, double> cases[] = {
      {0, "成功设置亮度为: 0%", 0.0},
      {100, "成功设置亮度为: 100%", 1.0},
      {60, "成功设置亮度为: 60%", 0.6},
      {50.5, "成功设置亮度为: 50.5%", 0.505},
  };
  bus.reply("DISPLAY", "Primary", "eDP-1");
  for (const auto& [value, result, fraction] : cases) {
    bus.calls.clear();
    EXPECT_EQ(brightness(value, 0), Outcome::success(result));
    EXPECT_EQ(calls(),
              (Lines{"get DISPLAY.Primary", "send DISPLAY.SetAndSaveBrightness " +
                                                to_json_text(Json::array({"eDP-1", fraction}))}));
  }
}

TEST_F(DisplayTest, BrightnessFailures) {
  bus.reply("DISPLAY", "Primary", "eDP-1");
  for (const Json& value : {Json(101), Json(-1), Json(100.5)}) {
    bus.calls.clear();
    EXPECT_EQ(brightness(value, 0),
              Outcome::failure(ErrorKind::InvalidArgument, "亮度值必须在0-100之间"));
    EXPECT_EQ(calls(), Lines{"get DISPLAY.Primary"});
  }
  EXPECT_EQ(brightness("50", 0),
            Outcome::failure(ErrorKind::OperationFailed,
                             "调整显示器亮度失败: brightness must be a number, not string"));
  EXPECT_EQ(brightness(50, "1"),
            Outcome::failure(ErrorKind::OperationFailed,
                             "调整显示器亮度失败: adjustment must be a number, not string"));

  const struct {
    Json map;
    Outcome outcome;
  } cases[] = {
      {nullptr, Outcome::failure(ErrorKind::OperationFailed, "获取亮度失败")},
      {Json::object(), Outcome::failure(ErrorKind::OperationFailed, "获取亮度失败")},
      {"", Outcome::failure(ErrorKind::OperationFailed, "获取亮度失败")},
      {Json{{"HDMI-1", 0.5}}, Outcome::failure(ErrorKind::OperationFailed, "未找到主屏幕的亮度值")},
      {0.5, Outcome::failure(ErrorKind::OperationFailed, "未找到主屏幕的亮度值")},  // not a map
      {Json{{"HDMI-1", "bright"}, {"eDP-1", 0.5}},
       Outcome::failure(ErrorKind::InvalidArgument,
                        "解析亮度数据失败: brightness of 'HDMI-1' is not a number: \"bright\"")},
  };
  for (const auto& c : cases) {
    bus.reply("DISPLAY", "Brightness", c.map);
    EXPECT_EQ(brightness(-1, 1), c.outcome) << c.map;
  }
  bus.reply("DISPLAY", "Brightness", Json{{"eDP-1", "0.5"}});  // a text that reads as a real
  EXPECT_EQ(brightness(-1, 1), Outcome::success("成功设置亮度为: 60%"));

  bus.reply("DISPLAY", "Primary", "");
  EXPECT_EQ(brightness(50, 0), Outcome::failure(ErrorKind::OperationFailed, "获取主屏幕失败"));
  // The primary screen is read first, so an unavailable service wins over the range check.
  bus.fail("DISPLAY", "Primary", kUnknown, "gone");
  EXPECT_EQ(brightness(101, 0),
            Outcome::failure(ErrorKind::OperationFailed,
                             std::string("调整显示器亮度失败: ") + kUnknown + ": gone"));
}

}  // namespace
}  // namespace qelo
