#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/tool_error.h"
#include "platform/dir_entries.h"
#include "platform/test_folder.h"
#include "platform/unique_fd.h"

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

TEST_F(Fs, CopyReadsFilesOfUnknownSizeAndRefusesSpecialFiles) {
  // /proc reports a size of 0 for files that have content.
  copy_file_with_metadata("/proc/self/status", at("status"));
  EXPECT_NE(read("status").find("Pid:"), std::string::npos);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  EXPECT_THROW(copy_file_with_metadata(at("pipe"), at("copy")), OperationFailed);  // no hang
  EXPECT_FALSE(path_exists(at("copy")));
}

TEST_F(Fs, FailedCopyLeavesNothingAndARetryFindsTheNameFree) {
  // Reading /proc/self/mem from its start fails (nothing is mapped at 0).
  EXPECT_THROW(copy_file_with_metadata("/proc/self/mem", at("mem")), OperationFailed);
  EXPECT_FALSE(path_exists(at("mem")));
  write("f", "data");
  copy_file_with_metadata(at("f"), at("mem"));
  EXPECT_EQ(read("mem"), "data");
}

// A taken name, a dangling link too, is refused before anything is copied:
// a source that could not be read fails as the name taken, not as the read.
TEST_F(Fs, CopyOntoADanglingLinkFailsBeforeCopying) {
  ASSERT_EQ(::symlink("nowhere", at("link").c_str()), 0);
  EXPECT_THROW(copy_file_with_metadata("/proc/self/mem", at("link")), AlreadyExists);
  write("f", "data");
  EXPECT_THROW(copy_file_with_metadata(at("f"), at("link")), AlreadyExists);
  char target[16] = {};
  EXPECT_EQ(::readlink(at("link").c_str(), target, sizeof target - 1), 7);
  EXPECT_STREQ(target, "nowhere");
  EXPECT_FALSE(path_exists(at("nowhere")));
}

TEST_F(Fs, SparseFilesStaySparse) {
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

/// A folder on another file system than /tmp, or "" when there is none.
std::string other_file_system_folder() {
  struct stat shm, tmp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev) {
    return "";
  }
  char tmpl[] = "/dev/shm/qelo-test-XXXXXX";
  return ::mkdtemp(tmpl) ? tmpl : "";
}

// A file written into the source folder while a cross-file-system move
// copies it must survive: the move fails and keeps everything.
TEST_F(Fs, FolderMoveAcrossFileSystemsNeverDropsWhatItDidNotCopy) {
  std::string other = other_file_system_folder();
  if (other.empty()) GTEST_SKIP() << "no second file system";
  make_folders(at("src/sub"));
  write("src/sub/big", std::string(size_t{96} << 20, 'x'));  // takes a while to copy
  write("src/keep", "k");
  std::string dest = other + "/moved";
  // The copy is built under a hidden name beside `dest`: once that shows,
  // the copy is under way.
  auto copy_started = [&] {
    UniqueFd dir(::open(other.c_str(), O_RDONLY | O_DIRECTORY));
    bool any = false;
    for_each_entry(dir.get(), [&](std::string_view, unsigned char) { any = true; });
    return any;
  };
  std::thread writer([&] {
    while (!copy_started()) std::this_thread::yield();
    write("src/late", "written during the copy");
  });
  bool failed = false;
  try {
    move_path(at("src"), dest);
  } catch (const OperationFailed& e) {
    failed = true;
    EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
  }
  writer.join();
  EXPECT_TRUE(failed);
  EXPECT_EQ(read("src/late"), "written during the copy");
  // Every copied entry is still somewhere: in the source, or in the copy.
  EXPECT_TRUE(path_exists(at("src/keep")) || path_exists(dest + "/keep"));
  EXPECT_TRUE(path_exists(at("src/sub/big")) || path_exists(dest + "/sub/big"));
  EXPECT_FALSE(copy_started());  // the hidden copy went with the failure
  std::string cmd = "rm -rf '" + other + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace qelo
