/*
 * Tests the version-line rule through parse_version_text and named_version, and the substring
 * flags and table choice of make_generation. Also checks that both tables give the same fourteen
 * keys in the same order. A fixture points QELO_VERSION_FILE at temporary files and captures
 * stderr, so tests can check the logged line that _get_system_version writes when the file cannot
 * be read.
 */
#include "desktop/generation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/test_folder.h"

namespace qelo::desktop {
namespace {

// Each case pairs a file text with the version the rule yields; the expected "36" marks texts that
// have no qualifying line.
TEST(ParseVersionText, FirstVersionLineOnlySecondPieceTrimmed) {
  struct Case {
    const char* text;
    const char* version;
  } cases[] = {
      {"Version=31\n", "31"},
      {"Name=Tarvik\nVersion=34.1\nBuild=7\n", "34.1"},
      {"Version=36", "36"},
      {"Version=31.34\n", "31.34"},
      {"Version=\n", ""},
      {"Version==31\n", ""},
      {"Version=31=x\n", "31"},
      {"Version= 34 \n", "34"},
      {"Version=\t34\r\n", "34"},
      {" Version=31\n", "36"},
      {"version=31\n", "36"},
      {"Version = 31\n", "36"},
      {"Version=34\nVersion=31\n", "34"},
      {"Other=1\rVersion=31\rX=2", "31"},
      {"", "36"},
      {"Name=x\n", "36"},
  };
  // The text is streamed with each failure so the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(parse_version_text(c.text), c.version) << c.text;
  // Only a "Version=" line names a version (the K desktop test needs one).
  EXPECT_EQ(named_version("Name=x\n"), std::nullopt);
  // An empty named version is not the same as none, so the default does not apply to it.
  EXPECT_EQ(named_version("Version=\n"), "");
}

// Shows that the flags are separate substring tests and that only is_k31 picks the K31 table,
// checked through the DOCK entry's bus name.
TEST(MakeGeneration, FlagsAreIndependentSubstringTests) {
  struct Case {
    const char* version;
    bool k31, k34, k36;
    const char* dock;  // the table chosen, seen through one key
  } cases[] = {
      {"31", true, false, false, "com.tarvik.wex.daemon.Dock"},
      {"34.1", false, true, false, "org.tarvik.wex.Dock1"},
      {"36", false, false, true, "org.tarvik.wex.Dock1"},
      {"31.34", true, true, false, "com.tarvik.wex.daemon.Dock"},
      {"", false, false, false, "org.tarvik.wex.Dock1"},
      {"1.0", false, false, false, "org.tarvik.wex.Dock1"},
  };
  for (const Case& c : cases) {
    Generation g = make_generation(c.version);
    EXPECT_EQ(g.version, c.version);
    EXPECT_EQ(g.is_k31, c.k31) << c.version;
    EXPECT_EQ(g.is_k34, c.k34) << c.version;
    EXPECT_EQ(g.is_k36, c.k36) << c.version;
    // find is dereferenced directly because every table from make_generation holds DOCK.
    EXPECT_EQ(g.find("DOCK")->service, c.dock) << c.version;
  }
}

// Both tables must give the same key order, shared keys first. The spot checks below confirm that
// the right record sits behind each key.
TEST(MakeGeneration, ServicesHaveTheFourteenKeysInOrder) {
  const std::vector<std::string> keys = {
      "WM",         "CALENDAR", "BLUETOOTH",    "NETWORK",       "POWER", "MUSIC",      "DOCK",
      "APPEARANCE", "DISPLAY",  "NOTIFICATION", "START_MANAGER", "MIME",  "CTR_CENTER", "SHUTDOWN"};
  for (const char* version : {"31", "34", "36"}) {
    Generation g = make_generation(version);
    std::vector<std::string> got;
    for (const auto& entry : g.services) got.push_back(entry.first);
    EXPECT_EQ(got, keys) << version;
  }
  Generation k31 = make_generation("31");
  Generation k34 = make_generation("34");
  EXPECT_EQ(k34.find("DOCK")->interface, "org.tarvik.wex.daemon.Dock1");
  EXPECT_EQ(k31.find("SHUTDOWN")->path, "/com/tarvik/wex/shutdownFront");
  EXPECT_EQ(k34.find("SHUTDOWN")->path, "/org/tarvik/wex/ShutdownFront1");
  EXPECT_EQ(k34.find("START_MANAGER")->interface, "org.vantile.ApplicationManager1.Application");
  EXPECT_EQ(k31.find("CALENDAR")->path, "/");
  EXPECT_EQ(k31.find("MUSIC")->interface, "org.mpris.MediaPlayer2.Player");
  // POWER comes from the shared table, so both generations agree on it.
  EXPECT_EQ(k31.find("POWER")->service, k34.find("POWER")->service);
  // An unknown key gives nullptr rather than throwing.
  EXPECT_EQ(k34.find("NOPE"), nullptr);
}

// Points the version file at paths inside a test folder through QELO_VERSION_FILE.
class VersionFile : public TestFolder {
 protected:
  // Clearing the variable keeps later tests on the default path.
  void TearDown() override {
    ::unsetenv("QELO_VERSION_FILE");
    TestFolder::TearDown();
  }
  // Runs the full read-and-fallback path and returns both the version and whatever was written to
  // stderr.
  std::string version_with(const std::string& path, std::string& err) {
    ::setenv("QELO_VERSION_FILE", path.c_str(), 1);
    testing::internal::CaptureStderr();
    std::string version = _get_system_version();
    err = testing::internal::GetCapturedStderr();
    return version;
  }
};

// A readable file gives its version, and a readable file without a version line gives the default.
// Neither writes anything to stderr.
TEST_F(VersionFile, ReadFromTheNamedFileWithoutAnyLine) {
  std::ofstream(at("v")) << "Name=Tarvik\nVersion=34.1\n";
  std::string err;
  EXPECT_EQ(version_with(at("v"), err), "34.1");
  EXPECT_EQ(err, "");
  std::ofstream(at("none")) << "Name=Tarvik\n";
  EXPECT_EQ(version_with(at("none"), err), "36");
  EXPECT_EQ(err, "");
}

// A missing file, a directory and invalid UTF-8 each fall back to "36" with exactly one error
// line.
TEST_F(VersionFile, UnreadableFileGivesTheBareErrorLineAnd36) {
  std::string err;
  EXPECT_EQ(version_with(at("missing"), err), "36");
  // Before the log is set up the line goes bare: no time, component or level.
  EXPECT_EQ(err, "Failed to get system version: [Errno 2] No such file or directory: '" +
                     at("missing") + "'\n");
  // Opening a directory read-only succeeds, so this failure comes from the read inside
  // read_version_file.
  EXPECT_EQ(version_with(root_, err), "36");
  EXPECT_EQ(err, "Failed to get system version: [Errno 21] Is a directory: '" + root_ + "'\n");
  // The literal is split so the hex escape does not absorb the following digit.
  std::ofstream(at("bad")) << "Version=3\xff"
                              "1\n";
  EXPECT_EQ(version_with(at("bad"), err), "36");
  EXPECT_EQ(err, "Failed to get system version: invalid UTF-8 at byte 9 of '" + at("bad") + "'\n");
}

// An empty variable is treated like an unset one.
TEST(VersionFilePath, EnvironmentNamesAnotherFile) {
  ::unsetenv("QELO_VERSION_FILE");
  EXPECT_EQ(version_file_path(), "/etc/tarvik-version");
  ::setenv("QELO_VERSION_FILE", "", 1);
  EXPECT_EQ(version_file_path(), "/etc/tarvik-version");
  ::setenv("QELO_VERSION_FILE", "/tmp/v", 1);
  EXPECT_EQ(version_file_path(), "/tmp/v");
  ::unsetenv("QELO_VERSION_FILE");
}

}  // namespace
}  // namespace qelo::desktop
