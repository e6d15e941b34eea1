#include "file_tools/file_metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "file_tools/operations.h"

namespace qelo {
namespace {

/// Runs the test body in the time zone `tz` (a POSIX TZ text).
class InZone {
 public:
  explicit InZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~InZone() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(LocalTimeText, RoundsHalfToEvenAndCarries) {
  InZone utc("UTC0");
  struct Case {
    time_t sec;
    long nsec;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00"},
      {0, 499, "1970-01-01T00:00:00"},          // rounds to zero: no fraction
      {0, 500, "1970-01-01T00:00:00"},          // half, 0 is even
      {0, 1500, "1970-01-01T00:00:00.000002"},  // half, 1 is odd: up
      {0, 2500, "1970-01-01T00:00:00.000002"},  // half, 2 is even: stays
      {0, 2501, "1970-01-01T00:00:00.000003"},
      {0, 999999499, "1970-01-01T00:00:00.999999"},
      {0, 999999500, "1970-01-01T00:00:01"},      // carry into the next second
      {86399, 999999999, "1970-01-02T00:00:00"},  // ... and the next day
      {-1, 0, "1969-12-31T23:59:59"},
      {1700000000, 123456789, "2023-11-14T22:13:20.123457"},
      {253402300799, 0, "9999-12-31T23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_time_text({c.sec, c.nsec}), c.text) << c.sec << "." << c.nsec;
  }
}

TEST(LocalTimeText, UsesTheLocalZoneAndRefusesYearsPast9999) {
  InZone shanghai("CST-8");
  EXPECT_EQ(local_time_text({0, 0}), "1970-01-01T08:00:00");
  EXPECT_THROW(local_time_text({253402300800, 0}), std::out_of_range);  // year 10000
  EXPECT_THROW(local_time_text({-62135769600, 0}), std::out_of_range);  // year 0
}

TEST(DetermineFileType, ByExtensionAlone) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/p/photo.JPG", "image"}, {"a.jpeg", "image"},    {"x.webp", "image"},
      {"s.svg", "image"},        {"song.flac", "audio"}, {"m.M4A", "audio"},
      {"v.webm", "video"},       {"v.mkv", "video"},     {"app.desktop", "app"},
      {"r.docx", "document"},    {"t.txt", "document"},  {"x.h", "code"},
      {"x.cpp", "code"},         {"x.java", "code"},     {"x.md", "other"},
      {"x.xlsx", "other"},       {"noext", "other"},     {"archive.tar.gz", "other"},
      {"photos.jpg/", "other"},  {"dir.png/a", "other"}, {".png", "other"},
      {"a.png.", "other"},
  };
  for (const Case& c : cases) EXPECT_STREQ(determine_file_type(c.path), c.type) << c.path;
}

// Paths come one per line feed, trimmed of Unicode white space; blank
// lines are skipped, repeats and order kept.
TEST(NextPath, TrimsUnicodeSpaceAndSplitsAtLineFeedOnly) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    V paths;
  };
  const Case cases[] = {
      {"", {}},
      {" \n\t\n\r\n", {}},
      {"/a\r\n/b\r\n", {"/a", "/b"}},
      {"/a\r/b", {"/a\r/b"}},
      {"\u3000/报告 1.txt\u00a0\n\u2003x\u205f", {"/报告 1.txt", "x"}},
      {"a\na\n", {"a", "a"}},
      {"\u200bz", {"\u200bz"}},  // zero width: no white space
  };
  for (const Case& c : cases) {
    V paths;
    size_t pos = 0;
    std::string_view path;
    while (next_path(c.text, pos, path)) paths.push_back(path);
    EXPECT_EQ(paths, c.paths) << c.text;
  }
}

}  // namespace
}  // namespace qelo

namespace qelo {
namespace {

// The text and the structured content written directly must read exactly
// as the same records as a value tree, in the indented and compact layouts.
TEST(GetFileMetadata, BothFormsMatchTheLayoutsOfTheRecords) {
  InZone utc("UTC0");
  char folder[] = "/tmp/qelo-metadata-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string root = folder;
  const std::vector<std::string> names = {"a.txt", "报告 \"一\".pdf", "bad\xff.mp3", "x"};
  for (const std::string& name : names) {
    FILE* f = std::fopen((root + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("12345", f);
    std::fclose(f);
  }
  std::string list;
  Json expected = Json::array();
  for (const std::string& name : names) {
    const std::string path = root + "/" + name;
    list += path + "\n";
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    expected.push_back(Json{{"name", name},
                            {"size", 5},
                            {"created", local_time_text(st.st_ctim)},
                            {"modified", local_time_text(st.st_mtim)},
                            {"type", determine_file_type(path)}});
  }
  list += root + "/missing\n";
  expected.push_back(Json{{"path", root + "/missing"}, {"error", "File not found"}});
  const ToolText answer = _get_file_metadata(Json(list));
  EXPECT_EQ(answer.text, to_json_text(expected, JsonLayout::Indented, JsonChars::Escaped));
  // The same value on one line without blanks, \u escapes as in the text.
  EXPECT_EQ(answer.structured, expected.dump(-1, ' ', true, Json::error_handler_t::replace));
  for (const std::string& name : names) ::unlink((root + "/" + name).c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace qelo
