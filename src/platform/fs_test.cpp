#include "platform/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "core/tool_error.h"
#include "platform/file_copy.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

using Fs = TestFolder;

TEST_F(Fs, RenameNeverReplaces) {
  write("a", "a");
  write("b", "b");
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
  EXPECT_EQ(rename_no_replace(at("a"), at("b")), EEXIST);
  EXPECT_EQ(rename_no_replace(at("a"), at("dangling")), EEXIST);
  EXPECT_EQ(read("b"), "b");
  EXPECT_EQ(rename_no_replace(at("a"), at("c")), 0);
  EXPECT_EQ(read("c"), "a");
  EXPECT_EQ(rename_no_replace(at("missing"), at("d")), ENOENT);
}

TEST_F(Fs, CreationIsExclusive) {
  std::string failed;
  EXPECT_EQ(create_file_exclusive(at("f"), std::string("x\0y", 3)), 0);
  EXPECT_EQ(read("f"), std::string("x\0y", 3));
  EXPECT_EQ(create_file_exclusive(at("f"), "z"), EEXIST);
  EXPECT_EQ(read("f"), std::string("x\0y", 3));
  EXPECT_THROW(copy_file_with_metadata(at("f"), at("f")), AlreadyExists);
  EXPECT_EQ(make_folder_path(at("f"), false, failed), EEXIST);
}

TEST_F(Fs, MakeFoldersCreatesParentsButNotTheLastTwice) {
  std::string failed;
  EXPECT_EQ(make_folder_path(at("a//b/./c/"), false, failed), 0);
  EXPECT_TRUE(is_folder(at("a/b/c")));
  EXPECT_EQ(make_folder_path(at("n/m/."), false, failed), 0);  // the folder the parents just made
  EXPECT_TRUE(is_folder(at("n/m")));
  EXPECT_EQ(make_folder_path(at("a/b"), false, failed), EEXIST);
  write("file", "");
  EXPECT_EQ(make_folder_path(at("file/x"), false, failed), ENOTDIR);
}

TEST_F(Fs, MakeFolderPathMayFindTheLastAndNamesWhatFailed) {
  std::string failed;
  EXPECT_EQ(make_folder_path(at("a/b"), true, failed), 0);
  EXPECT_EQ(make_folder_path(at("a/b"), true, failed), 0);
  EXPECT_TRUE(is_folder(at("a/b")));
  EXPECT_EQ(make_folder_path(at("a/b"), false, failed), EEXIST);
  EXPECT_EQ(failed, at("a/b"));
  write("file", "");
  EXPECT_EQ(make_folder_path(at("file/x/y"), true, failed), ENOTDIR);
  EXPECT_EQ(failed, at("file/x"));
  EXPECT_EQ(make_folder_path(at("file"), true, failed), 0);  // not a folder: the caller's check
}

}  // namespace
}  // namespace qelo
