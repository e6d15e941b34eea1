#include "platform/work_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/staged_file.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

class WorkNames : public TestFolder {
 protected:
  bool exists(const std::string& rel) const {
    struct stat st;
    return ::lstat(at(rel).c_str(), &st) == 0;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    DIR* dir = ::opendir(root_.c_str());
    while (dirent* e = ::readdir(dir)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A tree of our own with a read-only folder and a link out of it.
  void make_tree(const std::string& rel) const {
    ASSERT_EQ(::mkdir(at(rel).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(at(rel + "/sub").c_str(), 0700), 0);
    write(rel + "/sub/a.txt", "a");
    ASSERT_EQ(::symlink(root_.c_str(), at(rel + "/sub/out").c_str()), 0);
    ASSERT_EQ(::chmod(at(rel + "/sub").c_str(), 0500), 0);
  }
};

TEST_F(WorkNames, RemoveTreeTakesATreeOfOurOwnWithoutFollowingLinks) {
  write("keep.txt", "k");
  make_tree("t");
  EXPECT_EQ(remove_tree(at("t")), 0);
  EXPECT_FALSE(exists("t"));
  EXPECT_TRUE(exists("keep.txt"));
  EXPECT_EQ(remove_tree(at("t")), 0);  // gone already counts as removed
}

// The exit runs in a child that ends right after, as the server's does:
// what is still hidden is removed, what got its final name stays.
TEST_F(WorkNames, TheExitRemovesWhatIsStillHidden) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WorkName tree(at(".t.part"), WorkKind::Tree);
    make_tree(".t.part");
    StagedFile staged(at("f.bin"), 0600, StagedFile::Staging::HiddenName);
    WorkName named(at(".d.part"), WorkKind::File);
    write(".d.part", "d");
    if (named.finish(
            [&] { return ::rename(at(".d.part").c_str(), at("d").c_str()) ? errno : 0; })) {
      ::_exit(2);
    }
    if (names().size() != 3) ::_exit(3);  // the tree, the staged file's hidden name, d
    remove_work_names_for_exit();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"d"});
}

}  // namespace
}  // namespace qelo
