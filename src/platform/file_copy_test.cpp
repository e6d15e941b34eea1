#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tool_error.h"
#include "platform/fs.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

using FileCopy = TestFolder;

TEST_F(FileCopy, CopyReadsFilesOfUnknownSizeAndRefusesSpecialFiles) {
  // /proc reports a size of 0 for files that have content.
  copy_file_with_metadata("/proc/self/status", at("status"));
  EXPECT_NE(read("status").find("Pid:"), std::string::npos);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_THROW(copy_file_with_metadata(at("pipe"), at("copy")), OperationFailed);  // no hang
  EXPECT_FALSE(path_exists(at("copy")));
}

TEST_F(FileCopy, FailedCopyLeavesNothingAndARetryFindsTheNameFree) {
  // Reading /proc/self/mem from its start fails (nothing is mapped at 0).
  EXPECT_THROW(copy_file_with_metadata("/proc/self/mem", at("mem")), OperationFailed);
  EXPECT_FALSE(path_exists(at("mem")));
  write("f", "data");
  copy_file_with_metadata(at("f"), at("mem"));
  EXPECT_EQ(read("mem"), "data");
}

// A taken name, a dangling link too, is refused before anything is copied:
// a source that could not be read fails as the name taken, not as the read.
TEST_F(FileCopy, CopyOntoADanglingLinkFailsBeforeCopying) {
  ASSERT_EQ(::symlink("nowhere", at("link").c_str()), 0);
  EXPECT_THROW(copy_file_with_metadata("/proc/self/mem", at("link")), AlreadyExists);
  write("f", "data");
  EXPECT_THROW(copy_file_with_metadata(at("f"), at("link")), AlreadyExists);
  char target[16] = {};
  EXPECT_EQ(::readlink(at("link").c_str(), target, sizeof target - 1), 7);
  EXPECT_STREQ(target, "nowhere");
  EXPECT_FALSE(path_exists(at("nowhere")));
}

TEST_F(FileCopy, SparseFilesStaySparse) {
  const off_t size = off_t{2} << 30;
  {
    int fd = ::open(at("sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "middle", 6, size / 2), 6);
    ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
    ::close(fd);
  }
  copy_file_with_metadata(at("sparse"), at("copy"));
  struct stat st;
  ASSERT_EQ(::stat(at("copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // data blocks only, not 2 GiB
  int fd = ::open(at("copy").c_str(), O_RDONLY);
  char buf[7] = {};
  EXPECT_EQ(::pread(fd, buf, 6, size / 2), 6);
  EXPECT_STREQ(buf, "middle");
  EXPECT_EQ(::pread(fd, buf, 3, size - 3), 3);
  EXPECT_EQ(std::string(buf, 3), "end");
  EXPECT_EQ(::pread(fd, buf, 4, 4096), 4);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
  ::close(fd);
}

}  // namespace
}  // namespace qelo
