/*
 * Tests the wallpaper, theme, font-size and dock operations against the scripted bus of
 * DesktopOpTest. Each test scripts replies or failures with bus.reply and bus.fail, runs one
 * operation through run(), and compares the Outcome and the recorded call lines. Wallpaper tests
 * add a private temporary folder; make_file creates files in it and TearDown removes them. Tests
 * that loop over cases clear bus.calls before each case, so calls() holds only that case's
 * traffic. Some tests also capture stderr to check the logged text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/path_fence.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

using Lines = std::vector<std::string>;
// The bus error name used wherever a test makes a service unavailable; the expected failure text
// carries it, then ": " and the bus message.
const char kUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";

// ---- wallpaper ----

class WallpaperTest : public DesktopOpTest {
 protected:
  void SetUp() override {
    DesktopOpTest::SetUp();
    // mkdtemp replaces the XXXXXX in tmpl in place, so after the call tmpl holds the path of the
    // folder it created.
    char tmpl[] = "/tmp/qelo-wallpaper-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    // Files are unlinked before rmdir because rmdir removes only an empty folder; a file created
    // other than by make_file would keep the folder.
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(folder_.c_str());
    DesktopOpTest::TearDown();
  }
  // Creates an empty file in the test folder and records it for TearDown; the operation checks
  // only that the file exists, not what it holds.
  std::string make_file(const std::string& name) {
    std::string path = folder_ + "/" + name;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0);
    ::close(fd);
    files_.push_back(path);
    return path;
  }
  // Scripts the three reads in the order kThreeReads records them: the wallpaper list, the primary
  // screen, the current background.
  void script(Json list, Json primary, Json current) {
    bus.reply("APPEARANCE", "List", std::move(list));
    bus.reply("DISPLAY", "Primary", std::move(primary));
    bus.reply("WM", "GetCurrentWorkspaceBackgroundForMonitor", std::move(current));
  }
  // std::nullopt means no argument at all, which differs from Json(""), an empty text.
  Outcome wallpaper(std::optional<Json> file_url) {
    return run([&](CallContext& c) { return _switch_wallpaper(file_url, c); });
  }

  std::string folder_;
  std::vector<std::string> files_;
};

// Every wallpaper run makes these three reads before any set, even when a file is given; the
// monitor argument is the scripted primary "eDP-1".
const Lines kThreeReads = {
    R"(send APPEARANCE.List ["background"])",
    "get DISPLAY.Primary",
    R"(send WM.GetCurrentWorkspaceBackgroundForMonitor ["eDP-1"])",
};

TEST_F(WallpaperTest, CyclesToTheNextIdOfTheList) {
  const std::pair<const char*, const char*> cases[] = {
      {"b", "c"},
      {"c", "a"},
      {"x", "a"},
      {"", "b"},
  };
  // Current "b" gives "c", "c" wraps to "a", the unknown "x" restarts at "a", and an empty current
  // gives position 1, "b".
  for (auto [current, next] : cases) {
    bus.calls.clear();
    script(R"([{"Id": "a"}, {"Id": "b"}, {"Id": "c"}])", "eDP-1", current);
    EXPECT_EQ(wallpaper(std::nullopt), Outcome::success("成功切换壁纸")) << current;
    Lines expected = kThreeReads;
    expected.push_back(std::string(R"(send APPEARANCE.SetMonitorBackground ["eDP-1", ")") + next +
                       "\"]");
    EXPECT_EQ(calls(), expected) << current;
  }
}

TEST_F(WallpaperTest, EmptyFileUrlCyclesAndStrayElementsAreSkipped) {
  // wallpaper_ids drops the 3 and the object without Id, leaving ["a"], so the cycle lands on "a"
  // again.
  script(R"([3, {"Id": "a", "Name": "x"}, {"Name": "y"}])", "eDP-1", nullptr);
  EXPECT_EQ(wallpaper(Json("")), Outcome::success("成功切换壁纸"));
  EXPECT_EQ(calls().back(), R"(send APPEARANCE.SetMonitorBackground ["eDP-1", "a"])");
}

TEST_F(WallpaperTest, CyclingFailures) {
  struct Case {
    Json list, primary;
    const char* message;
  } cases[] = {
      {R"({"Id": "a"})", "eDP-1", "获取壁纸列表或主屏幕失败"},  // JSON, not a list
      {"", "eDP-1", "获取壁纸列表或主屏幕失败"},
      {nullptr, "eDP-1", "获取壁纸列表或主屏幕失败"},
      {R"([{"Id": "a"}])", "", "获取壁纸列表或主屏幕失败"},  // no primary screen
      {"not json", "eDP-1", "解析壁纸列表失败"},
      {"not json", "", "解析壁纸列表失败"},
      {7, "eDP-1", "切换壁纸失败: wallpaper list is not a text: 7"},
  };
  for (const Case& c : cases) {
    bus.calls.clear();
    script(c.list, c.primary, "a");
    EXPECT_EQ(wallpaper(std::nullopt), Outcome::failure(ErrorKind::OperationFailed, c.message))
        << c.list;
    EXPECT_EQ(calls().size(), 3u) << "nothing is set";
  }
}

TEST_F(WallpaperTest, ListNotJsonLogsTheParseFailure) {
  script("{", "eDP-1", "a");
  testing::internal::CaptureStderr();
  wallpaper(std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "解析壁纸列表JSON失败: wallpaper list is not JSON: syntax error at byte 2\n");
}

TEST_F(WallpaperTest, GivenFileIsSetByItsLocalPath) {
  // The absolute path starts with "/", so it is not decoded: the literal "%20" reaches the set
  // call unchanged.
  const std::string spaced = make_file("a%20b.jpg");  // a literal "%20" in the name
  script("[]", "eDP-1", "");
  EXPECT_EQ(wallpaper(Json(spaced)), Outcome::success("成功设置壁纸: " + spaced));
  Lines expected = kThreeReads;
  expected.push_back(R"(send APPEARANCE.SetMonitorBackground ["eDP-1", ")" + spaced + "\"]");
  EXPECT_EQ(calls(), expected);

  // A relative value is decoded and taken from the working folder.
  make_file("a b.jpg");
  // cwd moves to the test folder so the decoded "a b.jpg" is found there; it is restored straight
  // after the run, before any check can fail.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(folder_.c_str()), 0);
  bus.calls.clear();
  Outcome relative = wallpaper(Json("a%20b.jpg"));
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(relative, Outcome::success("成功设置壁纸: a b.jpg"));
  EXPECT_EQ(calls().back(), R"(send APPEARANCE.SetMonitorBackground ["eDP-1", "a b.jpg"])");
}

TEST_F(WallpaperTest, MissingFileFailsAfterTheReads) {
  // The result is NotFound even though no primary screen is scripted.
  script(R"([{"Id": "a"}])", "", "");
  const char* missing[] = {"file:///tmp/x.jpg", "/nonexistent/qelo/x.jpg"};
  for (const char* url : missing) {
    bus.calls.clear();
    EXPECT_EQ(wallpaper(Json(url)),
              Outcome::failure(ErrorKind::NotFound, std::string("指定的壁纸文件不存在: ") + url));
    EXPECT_EQ(calls().size(), 3u);
  }
  // The encoded slashes decode to an absolute path, and the message shows the decoded path.
  EXPECT_EQ(wallpaper(Json("%2Fnonexistent%2Fy")),
            Outcome::failure(ErrorKind::NotFound, "指定的壁纸文件不存在: /nonexistent/y"));
  // "%00" decodes to a null byte, which gives OperationFailed rather than NotFound.
  EXPECT_EQ(wallpaper(Json("%00")),
            Outcome::failure(ErrorKind::OperationFailed, "切换壁纸失败: embedded null byte"));
  EXPECT_EQ(wallpaper(Json(5)),
            Outcome::failure(ErrorKind::OperationFailed,
                             "切换壁纸失败: file_url must be a string, not integer"));
}

TEST_F(WallpaperTest, AFenceRefusesFilesOutsideItAndSetsNothing) {
  const std::string inside = make_file("w.jpg");
  // The fence is cleared before the checks, so a failing expectation cannot leave it set for later
  // tests.
  set_path_fence({folder_});
  script("[]", "eDP-1", "");
  const Outcome in = wallpaper(Json(inside));
  bus.calls.clear();
  const Outcome out = wallpaper(Json("/etc/passwd"));
  const Lines out_calls = calls();
  set_path_fence({});
  EXPECT_EQ(in, Outcome::success("成功设置壁纸: " + inside));
  const std::string refusal = out.text;
  // The refusal also lists the allowed folders, which are not fixed here, so only its prefix is
  // checked: rfind at position 0 returning 0 means a prefix match.
  EXPECT_EQ(out, Outcome::failure(ErrorKind::OperationFailed, refusal));
  EXPECT_EQ(
      refusal.rfind("切换壁纸失败: 路径不在允许访问的文件夹内: /etc/passwd（允许的文件夹: ", 0), 0u)
      << refusal;
  EXPECT_EQ(out_calls, kThreeReads);
}

TEST_F(WallpaperTest, UnavailableServiceFailsEvenWithAnExistingFile) {
  const std::string file = make_file("w.jpg");
  // The List read fails, so the run stops after the first read; an existing file does not change
  // that.
  bus.fail("APPEARANCE", "List", kUnknown, "The name is not activatable");
  EXPECT_EQ(wallpaper(Json(file)),
            Outcome::failure(ErrorKind::OperationFailed, std::string("切换壁纸失败: ") + kUnknown +
                                                             ": The name is not activatable"));
  EXPECT_EQ(calls(), Lines{kThreeReads[0]});
}

// ---- theme ----

TEST_F(DesktopOpTest, ThemeRoutesPerGeneration) {
  struct Case {
    const char* version;
    Json theme;
    Json global_theme;
    Lines calls;
    const char* result;
  } cases[] = {
      {"31",
       1,
       nullptr,
       {R"(send APPEARANCE.Set ["gtk", "tarvik-dark"])"},
       "成功切换主题为: tarvik-dark"},
      {"31.34", 0, nullptr, {R"(send APPEARANCE.Set ["gtk", "tarvik"])"}, "成功切换主题为: tarvik"},
      {"31",
       2,
       nullptr,
       {R"(send APPEARANCE.Set ["gtk", "tarvik-auto"])"},
       "成功切换主题为: tarvik-auto"},
      {"34.1",
       0,
       "tarvik.dark",
       {"get APPEARANCE.GlobalTheme", R"(send APPEARANCE.Set ["GlobalTheme", "tarvik.light"])"},
       "成功切换主题为: 浅色"},
      {"36",
       1,
       "a.b.c",
       {"get APPEARANCE.GlobalTheme", R"(send APPEARANCE.Set ["GlobalTheme", "a.dark"])"},
       "成功切换主题为: 深色"},
      {"36",
       2,
       "custom",
       {"get APPEARANCE.GlobalTheme", R"(send APPEARANCE.Set ["GlobalTheme", "custom"])"},
       "成功切换主题为: 自动"},
      {"",
       0,
       "custom",  // no generation flag: as K34
       {"get APPEARANCE.GlobalTheme", R"(send APPEARANCE.Set ["GlobalTheme", "custom.light"])"},
       "成功切换主题为: 浅色"},
      {"36",
       1.0,
       "t.light",
       {"get APPEARANCE.GlobalTheme", R"(send APPEARANCE.Set ["GlobalTheme", "t.dark"])"},
       "成功切换主题为: 深色"},
  };
  // Versions "31" and "31.34" set the gtk key directly: 1 adds "-dark", 0 adds nothing, 2 adds
  // "-auto", and nothing is read. "34.1", "36" and an empty version read GlobalTheme first, then
  // set the part before the first '.' plus ".light" or ".dark", or leave it unchanged for 2. For
  // example, "a.b.c" with 1 becomes "a.dark", and 1.0 counts as 1.
  for (const Case& c : cases) {
    use_version(c.version);
    bus.calls.clear();
    // The older cases script nullptr here, but they never read GlobalTheme.
    bus.reply("APPEARANCE", "GlobalTheme", c.global_theme);
    EXPECT_EQ(run([&](CallContext& ctx) { return _switch_system_theme(c.theme, ctx); }),
              Outcome::success(c.result))
        << c.version << " " << c.theme;
    EXPECT_EQ(calls(), c.calls) << c.version << " " << c.theme;
  }
}

TEST_F(DesktopOpTest, ThemeFailures) {
  for (const char* version : {"31", "36"}) {
    use_version(version);
    // Out-of-range numbers, fractions, booleans, numeric text and null are all InvalidArgument,
    // raised before any bus call in both generations.
    for (const Json& theme : {Json(3), Json(-1), Json(1.5), Json(true), Json("1"), Json(nullptr)}) {
      EXPECT_EQ(run([&](CallContext& c) { return _switch_system_theme(theme, c); }),
                Outcome::failure(ErrorKind::InvalidArgument,
                                 "无效的主题类型: " + value_text(theme) +
                                     "，必须为0（浅色）、1（深色）或2（自动）"));
    }
    EXPECT_TRUE(bus.calls.empty()) << "no service is called";
  }

  use_version("36");
  // An empty GlobalTheme reply logs two lines and fails with the read failure wrapped in the
  // switch failure.
  bus.reply("APPEARANCE", "GlobalTheme", "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([](CallContext& c) { return _switch_system_theme(1, c); }),
            Outcome::failure(ErrorKind::OperationFailed, "切换系统主题失败: 获取当前主题失败"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "获取当前主题失败\n切换系统主题时发生错误: 获取当前主题失败\n");

  bus.reply("APPEARANCE", "GlobalTheme", "tarvik");
  // With a readable theme, a failing Set is reported with the bus error name and message.
  bus.fail("APPEARANCE", "Set", kUnknown, "gone");
  EXPECT_EQ(run([](CallContext& c) { return _switch_system_theme(1, c); }),
            Outcome::failure(ErrorKind::OperationFailed,
                             std::string("切换系统主题失败: ") + kUnknown + ": gone"));
}

// ---- font size ----

TEST_F(DesktopOpTest, FontSizeSetsThePointSizeOfTheRow) {
  // Each size is set as three quarters of itself in points: 16 gives 12.0, 11 gives 8.25, 20 gives
  // 15.0. The success text uses number_text of the argument.
  const std::pair<Json, const char*> cases[] = {
      {16, R"(set APPEARANCE.FontSize [12.0])"},
      {16.0, R"(set APPEARANCE.FontSize [12.0])"},
      {11, R"(set APPEARANCE.FontSize [8.25])"},
      {20, R"(set APPEARANCE.FontSize [15.0])"},
  };
  for (const auto& [size, call] : cases) {
    bus.calls.clear();
    EXPECT_EQ(run([&](CallContext& c) { return _get_system_font_size(size, c); }),
              Outcome::success("成功设置系统字体大小为: " + number_text(size)));
    EXPECT_EQ(calls(), Lines{call});
    // The argument must be a floating-point number even when its value is whole, as with 12.0.
    EXPECT_TRUE(bus.calls[0].args[0].is_number_float()) << "a double goes to the bus";
  }
}

TEST_F(DesktopOpTest, FontSizeQueryAnswersTheNearestRow) {
  // A query reads FontSize and answers the nearest row. 12.75 lies 0.75 from both 12.0 and 13.5,
  // and the tie gives the smaller size, 16. The text reply "9.75" is accepted as a number and
  // gives 13.
  const std::pair<Json, int> cases[] = {
      {12.75, 16}, {14.25, 18}, {7.0, 11}, {16.0, 20}, {10.5, 14}, {9, 12}, {"9.75", 13},
  };
  for (const auto& [points, size] : cases) {
    bus.reply("APPEARANCE", "FontSize", points);
    // 0, -3 and 0.0 all act as a query rather than a set.
    for (const Json& query : {Json(0), Json(-3), Json(0.0)}) {
      bus.calls.clear();
      EXPECT_EQ(run([&](CallContext& c) { return _get_system_font_size(query, c); }),
                Outcome::success("当前系统字体大小为: " + std::to_string(size)))
          << points;
      EXPECT_EQ(calls(), Lines{"get APPEARANCE.FontSize"});
    }
  }
}

TEST_F(DesktopOpTest, FontSizeFailures) {
  // Numbers missing from the table, 1e300 among them, are InvalidArgument and list the table;
  // non-numbers below are OperationFailed naming their JSON type.
  for (const Json& size : {Json(17), Json(19), Json(21), Json(16.5), Json(1e300)}) {
    EXPECT_EQ(run([&](CallContext& c) { return _get_system_font_size(size, c); }),
              Outcome::failure(ErrorKind::InvalidArgument,
                               "无效的字号 " + number_text(size) +
                                   "，只支持: [11, 12, 13, 14, 15, 16, 18, 20]"));
  }
  for (const Json& size : {Json("16"), Json(true), Json(nullptr)}) {
    EXPECT_EQ(run([&](CallContext& c) { return _get_system_font_size(size, c); }),
              Outcome::failure(ErrorKind::OperationFailed,
                               std::string("字体大小操作失败: size must be a number, not ") +
                                   json_type_name(size)));
  }
  EXPECT_TRUE(bus.calls.empty()) << "no service is called";

  // Readings that are not numbers, including the unnumeric text "abc", give the generic read
  // failure.
  for (const Json& reading : {Json("abc"), Json(true), Json(nullptr), Json::array()}) {
    bus.reply("APPEARANCE", "FontSize", reading);
    EXPECT_EQ(run([](CallContext& c) { return _get_system_font_size(0, c); }),
              Outcome::failure(ErrorKind::OperationFailed, "获取字体大小失败"))
        << reading;
  }
  // A bus failure gives bare generic results for both the read and the write, while stderr carries
  // the bus error of each, in call order.
  bus.fail("APPEARANCE", "FontSize", kUnknown, "gone");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([](CallContext& c) { return _get_system_font_size(0, c); }),
            Outcome::failure(ErrorKind::OperationFailed, "获取字体大小失败"));
  EXPECT_EQ(run([](CallContext& c) { return _get_system_font_size(12, c); }),
            Outcome::failure(ErrorKind::OperationFailed, "设置字体大小失败"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("获取字体大小失败: ") + kUnknown + ": gone\n" +
                "设置字体大小失败: " + kUnknown + ": gone\n");
}

// ---- dock ----

TEST_F(DesktopOpTest, DockModeWritesAnInteger) {
  // 1.0 is accepted like 1, and the value written is checked to be an integer, not a float.
  const std::tuple<Json, const char*, const char*> cases[] = {
      {0, "set DOCK.DisplayMode [0]", "成功切换dock模式为: 时尚模式"},
      {1, "set DOCK.DisplayMode [1]", "成功切换dock模式为: 高效模式"},
      {1.0, "set DOCK.DisplayMode [1]", "成功切换dock模式为: 高效模式"},
  };
  for (const auto& [mode, call, result] : cases) {
    bus.calls.clear();
    EXPECT_EQ(run([&](CallContext& c) { return _switch_dock_mode(mode, c); }),
              Outcome::success(result));
    EXPECT_EQ(calls(), Lines{call});
    EXPECT_TRUE(bus.calls[0].args[0].is_number_integer());
  }
}

TEST_F(DesktopOpTest, DockModeFailures) {
  // false is rejected even though it is a boolean form of 0, and so is the text "0"; none of these
  // reaches the bus.
  for (const Json& mode : {Json(2), Json(-1), Json(0.5), Json(false), Json("0")}) {
    EXPECT_EQ(
        run([&](CallContext& c) { return _switch_dock_mode(mode, c); }),
        Outcome::failure(ErrorKind::InvalidArgument, "无效的dock模式: " + value_text(mode) +
                                                         "，必须为0（时尚模式）或1（高效模式）"));
  }
  EXPECT_TRUE(bus.calls.empty()) << "no service is called";
  // A write refused by the bus is reported with its error name and message.
  bus.fail("DOCK", "DisplayMode", "org.freedesktop.DBus.Error.AccessDenied", "read-only");
  EXPECT_EQ(
      run([](CallContext& c) { return _switch_dock_mode(1, c); }),
      Outcome::failure(ErrorKind::OperationFailed,
                       "切换dock模式失败: org.freedesktop.DBus.Error.AccessDenied: read-only"));
}

}  // namespace
}  // namespace qelo
