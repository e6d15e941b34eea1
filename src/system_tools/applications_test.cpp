/*
 * Tests the application listing and the launch tool over folders made in the test's own area,
 * which SetUp installs as the desktop paths and TearDown removes again. Each test writes desktop
 * files with entry(), picks a desktop generation with use_version, and checks either the returned
 * text or the (kind, text) pair that failure_of reports. Fake programs append their arguments to a
 * log file, and bus.calls records every D-Bus request, so a test can also prove that nothing was
 * started.
 */
#include "system_tools/applications.h"

#include <gtest/gtest.h>

#include "core/tool_error.h"
#include "system_tools/desktop_op_test.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

class Applications : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // Four folders in search order; "missing" is never created, so every listing also passes
    // through the skip for a folder that does not exist.
    for (const char* f : {"home", "usr", "local", "missing"}) {
      if (std::string(f) != "missing") ::mkdir(at(f).c_str(), 0755);
      folders.push_back(at(f));
    }
    // Set only after DesktopTest::SetUp has made the test area that at() points into.
    set_desktop_paths_for_test(folders);
  }
  void TearDown() override {
    // An empty list restores the default folders, so no later test sees these ones.
    set_desktop_paths_for_test({});
    DesktopTest::TearDown();
  }
  // Writes `text` to a path relative to the test area; the parent folder must already exist.
  void entry(const std::string& rel, const std::string& text) { std::ofstream(at(rel)) << text; }

  std::vector<std::string> folders;
};

// Both a.desktop files are listed, in folder order, because names are not merged on this route.
// hidden.desktop is left out by NoDisplay, notes.txt by its suffix, and the two unreadable entries
// only log a warning.
TEST_F(Applications, ListingReadsEveryFolderInOrderAndSkipsWhatIsNotShown) {
  entry("home/a.desktop", "[Desktop Entry]\nName=Files\nName[zh_CN]=文件\n");
  entry("usr/a.desktop", "[Desktop Entry]\nName=Other\n");
  entry("usr/hidden.desktop", "[Desktop Entry]\nName=H\nNoDisplay=true\n");
  entry("usr/notes.txt", "[Desktop Entry]\nName=Not a desktop file\n");
  // The 0xff byte comes right after "[Desktop Entry]\n" (16 bytes) and "Name=" (5 bytes), hence
  // offset 21 in the expected warning.
  entry("local/bad.desktop", "[Desktop Entry]\nName=\xff\n");
  ::mkdir(at("local/dir.desktop").c_str(), 0755);

  // read_entry's warnings go to standard error, so they are captured here rather than found in the
  // answer.
  testing::internal::CaptureStderr();
  const ToolText listing = _get_installed_apps(context);
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      listing.text,
      R"([{"name": "Files;文件", "app": "a.desktop"}, {"name": "Other", "app": "a.desktop"}])");
  EXPECT_EQ(listing.structured, listing.text);
  EXPECT_NE(warnings.find("解析desktop文件失败: " + at("local/bad.desktop") +
                          ": invalid UTF-8 byte 0xff at offset 21"),
            std::string::npos);
  // A folder named like a desktop file is opened as a file and fails with EISDIR, which is errno
  // 21.
  EXPECT_NE(warnings.find("解析desktop文件失败: " + at("local/dir.desktop") + ": [Errno 21]"),
            std::string::npos);
}

// A 4 MiB file is read only up to kDesktopFilePrefixBytes (64 KiB), with its cut last line
// dropped, so its Name still parses; 200 links to it keep the total read near 201 × 64 KiB.
TEST_F(Applications, ListingReadsTheStartOfEachFileAndStopsPastTheAnswerBound) {
  // One 4 MiB entry behind 200 links: each is read only as far as its start.
  std::string big = "[Desktop Entry]\nName=Big\n";
  big += std::string(4u << 20, '#') + "\n";
  entry("usr/big.desktop", big);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(::symlink(at("usr/big.desktop").c_str(),
                        at("home/l" + std::to_string(i) + ".desktop").c_str()),
              0);
  }
  const std::string listing = _get_installed_apps(context).text;
  size_t count = 0;
  for (size_t at = listing.find("\"name\": \"Big\""); at != std::string::npos;
       at = listing.find("\"name\": \"Big\"", at + 1)) {
    ++count;
  }
  // 201 is the 200 links in home plus the file itself in usr.
  EXPECT_EQ(count, 201u);

  // Names of 60 KiB in 200 entries pass the answer bound: refused in the
  // tool's own form once the bound is passed.
  entry("usr/big.desktop", "[Desktop Entry]\nName=" + std::string(60u << 10, 'n') + "\n");
  // Each 61,440-byte name, plus the 22 bytes of header and "Name=", still fits in the 64 KiB
  // prefix. Every entry then adds its name about twice to the running answer size, so the loop
  // throws part-way through the 201 entries instead of after reading them all.
  auto [kind, text] = failure_of([&] { _get_installed_apps(context); });
  EXPECT_EQ(kind, ErrorKind::OperationFailed);
  // rfind at position 0 checks only the prefix, because the byte figures that follow depend on the
  // configured limits.
  EXPECT_EQ(text.rfind("获取已安装应用程序列表失败: 应用程序列表过大: 超过 ", 0), 0u) << text;
}

TEST_F(Applications, ListingOfNoFoldersIsEmptyAndAnUnreadableFolderFails) {
  set_desktop_paths_for_test({at("none1"), at("none2")});
  // Folders that do not exist are skipped, so an empty list comes back as "[]".
  EXPECT_EQ(_get_installed_apps(context).text, "[]");

  entry("file-not-folder", "");
  set_desktop_paths_for_test({at("file-not-folder")});
  // A plain file in the folder list makes open_folder fail with ENOTDIR (errno 20); guarded adds
  // the tool's failure prefix.
  EXPECT_EQ(failure_of([&] { _get_installed_apps(context); }),
            std::make_pair(ErrorKind::OperationFailed,
                           "获取已安装应用程序列表失败: [Errno 20] Not a directory: '" +
                               at("file-not-folder") + "'"));
}

TEST_F(Applications, K31LaunchesTheFirstDesktopFileFoundThroughTheLaunchers) {
  use_version("31");
  entry("home/ed.desktop", "");
  entry("usr/ed.desktop", "");
  entry("usr/only.desktop", "");
  bus.launch_result = true;
  // desktop_paths is searched in order, so the copy in home wins over the one in usr; only.desktop
  // exists only in usr.
  EXPECT_EQ(_launch_app("ed.desktop", context), "成功启动应用 " + at("home/ed.desktop"));
  EXPECT_EQ(_launch_app("only.desktop", context), "成功启动应用 " + at("usr/only.desktop"));
  // A full path to an existing desktop file is used as it is.
  EXPECT_EQ(_launch_app(at("usr/ed.desktop"), context), "成功启动应用 " + at("usr/ed.desktop"));
  // One launch request for each of the three successful calls, each naming the file that was
  // found.
  ASSERT_EQ(bus.calls.size(), 3u);
  EXPECT_EQ(bus.calls[0].kind, "launch");
  EXPECT_EQ(bus.calls[0].member, at("home/ed.desktop"));

  bus.calls.clear();
  // The search fails with NotFound before the bus is used at all.
  EXPECT_EQ(failure_of([&] { _launch_app("nowhere.desktop", context); }),
            std::make_pair(ErrorKind::NotFound, std::string("应用程序未找到: nowhere.desktop")));
  EXPECT_TRUE(bus.calls.empty());  // no service is called

  // With the bus reporting failure, the caller sees only the short message; the file path goes
  // into the log line.
  bus.launch_result = false;
  EXPECT_EQ(
      failure_of([&] { _launch_app("only.desktop", context); }),
      std::make_pair(ErrorKind::OperationFailed, std::string("启动应用程序失败: D-Bus服务不可用")));
}

// Every generation other than K31 runs wex-am, including the empty version. Only one ".desktop"
// ending is removed, so "a.desktop.desktop" is passed on as "a.desktop". The fake's "noise" output
// is not captured.
TEST_F(Applications, OtherGenerationsRunWexAmWithTheNameWithoutItsEnding) {
  fake_program("wex-am",
               "echo \"$@\" >> '" + at("wex-am.log") + "'; echo noise; exit ${WEX_AM_EXIT:-0}");
  struct Case {
    const char* version;
    const char* app;
    const char* passed;
  } cases[] = {{"34", "org.example.editor.desktop", "org.example.editor"},
               {"36", "org.example.editor", "org.example.editor"},
               {"", "a.desktop.desktop", "a.desktop"}};
  for (const Case& c : cases) {
    use_version(c.version);
    EXPECT_EQ(_launch_app(c.app, context), std::string("成功启动应用 ") + c.passed);
  }
  EXPECT_EQ(read("wex-am.log"), "org.example.editor\norg.example.editor\na.desktop\n");
  EXPECT_TRUE(bus.calls.empty());

  use_version("34");
  ::setenv("WEX_AM_EXIT", "1", 1);
  EXPECT_EQ(
      failure_of([&] { _launch_app("x", context); }),
      std::make_pair(
          ErrorKind::OperationFailed,
          std::string("启动应用程序失败: Command 'wex-am x' returned non-zero exit status 1")));
  ::unsetenv("WEX_AM_EXIT");
}

// A leading '-' is refused on every generation, a relative name holding '/' only where wex-am
// takes it as an argument, and an embedded NUL by the argument check. The empty log and empty
// bus.calls show the refusal comes before any starter runs.
TEST_F(Applications, NamesAProgramWouldReadAsOptionsAreRefusedBeforeAnythingRuns) {
  fake_program("wex-am", "echo \"$@\" >> '" + at("wex-am.log") + "'");
  entry("home/a.desktop", "[Desktop Entry]\nName=A\n");
  struct Case {
    const char* version;
    std::string app;
    std::string cause;  ///< "" when the name is fine for that generation
  } cases[] = {
      {"34", "--help", "invalid app name '--help': it must not begin with '-'"},
      {"36", "-x.desktop", "invalid app name '-x.desktop': it must not begin with '-'"},
      {"34", "../bin/x", "invalid app name '../bin/x': a relative name must not hold '/'"},
      {"36", "a/b.desktop", "invalid app name 'a/b.desktop': a relative name must not hold '/'"},
      {"34", std::string("a\0b", 3), "embedded null byte"},
      {"31", "-a.desktop", "invalid app name '-a.desktop': it must not begin with '-'"},
      {"31", std::string("a\0b", 3), "embedded null byte"},
  };
  for (const Case& c : cases) {
    use_version(c.version);
    EXPECT_EQ(failure_of([&] { _launch_app(c.app, context); }),
              std::make_pair(ErrorKind::OperationFailed, "启动应用程序失败: " + c.cause))
        << c.version << " " << c.app;
  }
  EXPECT_EQ(read("wex-am.log"), "");
  EXPECT_TRUE(bus.calls.empty());
  // A full path is a desktop file's path on every generation; K31 also
  // takes relative ones.
  use_version("34");
  // A full path passes both checks on 34; wex-am receives it with its ".desktop" removed.
  EXPECT_EQ(_launch_app(at("home/a.desktop"), context), "成功启动应用 " + at("home/a"));
  use_version("31");
  // On K31 the launch itself may still fail here; the test only requires that it is not the
  // option-like refusal.
  try {
    _launch_app(at("home/a.desktop"), context);
  } catch (const ToolError& e) {
    EXPECT_EQ(std::string(e.what()).find("invalid app name"), std::string::npos) << e.what();
  }
}

TEST_F(Applications, AMissingStarterFailsWithItsOwnKindAndABadNameIsWrapped) {
  ::setenv("PATH", at("bin").c_str(), 1);  // no wex-am anywhere
  // With PATH pointing where no wex-am exists, the failure keeps its own NotFound kind and errno
  // text without the tool's prefix. A non-string app_name is instead wrapped as OperationFailed.
  EXPECT_EQ(failure_of([&] { _launch_app("x", context); }),
            std::make_pair(ErrorKind::NotFound,
                           std::string("[Errno 2] No such file or directory: 'wex-am'")));
  EXPECT_EQ(
      failure_of([&] { _launch_app(7, context); }),
      std::make_pair(ErrorKind::OperationFailed,
                     std::string("启动应用程序失败: app_name must be a string, not integer")));
}

}  // namespace
}  // namespace qelo
