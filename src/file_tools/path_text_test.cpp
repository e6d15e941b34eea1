/*
 * Checks the path text rules against tables of inputs and expected results, each failing case
 * printing its input so that the bad row is named. Cases cover dot-only names, trailing slashes,
 * non-ASCII case mapping and bytes that are not UTF-8.
 */
#include "file_tools/path_text.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

// The last row holds a byte that is not UTF-8; it passes through lower-casing unchanged, while the
// ASCII letter after it is lowered.
TEST(PathText, LastComponentAndExtension) {
  struct Case {
    const char* path;
    const char* last;
    const char* ext;
  } cases[] = {
      {"a.txt", "a.txt", "txt"},
      {"/data/报告.TXT", "报告.TXT", "txt"},
      {"archive.tar.gz", "archive.tar.gz", "gz"},
      {".bashrc", ".bashrc", ""},
      {"..txt", "..txt", ""},
      {"dir/...", "...", ""},
      {".a.txt", ".a.txt", "txt"},
      {"notes.", "notes.", ""},
      {"noext", "noext", ""},
      {"a.b/c", "c", ""},
      {"photos.jpg/", "", ""},
      {"/", "", ""},
      {"", "", ""},
      {"x.Md", "x.Md", "md"},
      {"x.ÄÖ", "x.ÄÖ", "äö"},
      {"y.ΣΑ", "y.ΣΑ", "σα"},
      {"z.ДОК", "z.ДОК", "док"},
      {"w.ＰＤＦ", "w.ＰＤＦ", "ｐｄｆ"},
      {"v.ԱԲ", "v.ԱԲ", "աբ"},
      {"bad.\xff"
       "A",
       "bad.\xff"
       "A",
       "\xff"
       "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(last_component(c.path), c.last) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
  }
}

TEST(PathText, NameSuffixKeepsCaseAndDot) {
  struct Case {
    const char* name;
    const char* suffix;
  } cases[] = {
      {"A.JPG", ".JPG"}, {"x.tar.gz", ".gz"}, {"x.", "."},    {"c", ""},
      {".bashrc", ""},   {"..cfg", ""},       {".a.b", ".b"}, {"", ""},
  };
  // A leading run of dots never starts a suffix, so "..cfg" has none while ".a.b" keeps ".b".
  for (const Case& c : cases) EXPECT_EQ(name_suffix(c.name), c.suffix) << c.name;
}

TEST(PathText, BatchNames) {
  EXPECT_EQ(batch_name("report", "a.txt", 1, 1), "report.txt");
  EXPECT_EQ(batch_name("report", "a.txt", 1, 3), "report_1.txt");
  EXPECT_EQ(batch_name("report", "b.md", 2, 3), "report_2.md");
  EXPECT_EQ(batch_name("report", "c", 3, 3), "report_3");
  // ".bashrc" has no suffix, so its new name is the numbered stem alone.
  EXPECT_EQ(batch_name("report", ".bashrc", 2, 3), "report_2");
  EXPECT_EQ(batch_name("report", "A.JPG", 1, 2), "report_1.JPG");
  EXPECT_EQ(batch_name("report", "x.tar.gz", 12, 20), "report_12.gz");
  // An empty stem is allowed: a lone file keeps only its suffix, and a numbered one starts with
  // "_".
  EXPECT_EQ(batch_name("", "a.txt", 1, 1), ".txt");
  EXPECT_EQ(batch_name("", "a.txt", 2, 2), "_2.txt");
  EXPECT_EQ(batch_name("n", "dot.", 1, 1), "n.");
}

TEST(PathText, JoinFollowsTheOrdinaryRule) {
  EXPECT_EQ(path_join("dir", "a"), "dir/a");
  EXPECT_EQ(path_join("dir/", "a"), "dir/a");
  EXPECT_EQ(path_join("", "a"), "a");
  EXPECT_EQ(path_join("dir", "/abs/a"), "/abs/a");
  EXPECT_EQ(path_join("dir", "sub/a"), "dir/sub/a");
  EXPECT_EQ(path_join("/", "a"), "/a");
  EXPECT_EQ(path_join("dir//", "a"), "dir//a");  // nothing is normalised
}

// These rows show "." components and repeated slashes dropped, ".." and "~" kept as plain text, an
// emptied relative path becoming ".", and a path reduced to the root becoming "/".
TEST(PathText, RenamedPathInNormalForm) {
  struct Case {
    const char* old_path;
    const char* new_name;
    const char* result;
  } cases[] = {
      {"/data/a.txt", "b.txt", "/data/b.txt"},
      {"/data/a.txt", "sub/b.txt", "/data/sub/b.txt"},
      {"/data/a.txt", "/tmp/b.txt", "/tmp/b.txt"},
      {"a.txt", "a.txt", "a.txt"},
      {"a.txt", "b", "b"},
      {"./a.txt", "./b/", "b"},
      {"dir//sub/", "x", "dir/x"},
      {"dir/./a", "x", "dir/x"},
      {"../a", "x", "../x"},
      {"/a", "b", "/b"},
      {"/", "b", "/b"},
      {"a", "", "."},
      {"/a", ".", "/"},
      {"~/a.txt", "b.txt", "~/b.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renamed_path(c.old_path, c.new_name), c.result) << c.old_path << " " << c.new_name;
  }
}

}  // namespace
}  // namespace qelo
