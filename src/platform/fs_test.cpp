#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/tool_error.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

class Fs : public TestFolder {
 protected:
  void write(const std::string& rel, const std::string& data) const {
    std::ofstream(at(rel), std::ios::binary) << data;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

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
  create_file_exclusive(at("f"), std::string("x\0y", 3));
  EXPECT_EQ(read("f"), std::string("x\0y", 3));
  EXPECT_THROW(create_file_exclusive(at("f"), "z"), AlreadyExists);
  EXPECT_EQ(read("f"), std::string("x\0y", 3));
  EXPECT_THROW(copy_file_with_metadata(at("f"), at("f")), AlreadyExists);
  EXPECT_THROW(make_folders(at("f")), AlreadyExists);
}

TEST_F(Fs, MakeFoldersCreatesParentsButNotTheLastTwice) {
  make_folders(at("a//b/./c/"));
  EXPECT_TRUE(is_folder(at("a/b/c")));
  make_folders(at("n/m/."));  // names the folder the parents just made
  EXPECT_TRUE(is_folder(at("n/m")));
  EXPECT_THROW(make_folders(at("a/b")), AlreadyExists);
  write("file", "");
  EXPECT_THROW(make_folders(at("file/x")), NotADirectory);
}

TEST_F(Fs, CopyReadsFilesOfUnknownSizeAndRefusesSpecialFiles) {
  // /proc reports a size of 0 for files that have content.
  copy_file_with_metadata("/proc/self/status", at("status"));
  EXPECT_NE(read("status").find("Pid:"), std::string::npos);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_THROW(copy_file_with_metadata(at("pipe"), at("copy")), OperationFailed);  // no hang
  EXPECT_FALSE(path_exists(at("copy")));
}

}  // namespace
}  // namespace qelo
