#include "platform/tree_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "core/tool_error.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/test_folder.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

using TreeTransfer = TestFolder;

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
TEST_F(TreeTransfer, FolderMoveAcrossFileSystemsNeverDropsWhatItDidNotCopy) {
  std::string other = other_file_system_folder();
  if (other.empty()) GTEST_SKIP() << "no second file system";
  std::string failed_at;
  ASSERT_EQ(make_folder_path(at("src/sub"), false, failed_at), 0);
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
