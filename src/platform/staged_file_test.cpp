#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/tool_error.h"
#include "core/write_all.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

using Staging = StagedFile::Staging;

class Staged : public TestFolder {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    UniqueFd dir(open_folder(root_));
    for_each_entry(dir.get(),
                   [&](std::string_view name, unsigned char) { out.emplace_back(name); });
    return out;
  }
  std::string read(const std::string& rel) const {
    std::string out;
    EXPECT_EQ(read_whole_file(at(rel), out, 1 << 20), 0);
    return out;
  }
};

// Both ways of staging: nothing under the final name until commit, a taken
// name (a dangling link too) refused with EEXIST and another one accepted,
// and nothing left behind by a file that is dropped.
TEST_F(Staged, NamedOnlyOnCommitAndNeverOverATakenName) {
  for (Staging staging : {Staging::Unnamed, Staging::HiddenName}) {
    SCOPED_TRACE(staging == Staging::Unnamed ? "unnamed" : "hidden name");
    ASSERT_EQ(::symlink("nowhere", at("taken").c_str()), 0);
    {
      StagedFile file(at("a.txt"), 0640, staging);
      ASSERT_TRUE(write_all(file.fd(), "content"));
      EXPECT_FALSE(path_exists(at("a.txt")));
      EXPECT_EQ(names().size(), staging == Staging::Unnamed ? 1u : 2u);  // "taken" (+ temp)
      EXPECT_EQ(file.commit(at("taken")), EEXIST);
      EXPECT_EQ(file.commit(at("a.txt")), 0);
    }
    EXPECT_EQ(read("a.txt"), "content");
    struct stat st;
    ASSERT_EQ(::stat(at("a.txt").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
    { StagedFile dropped(at("b.txt"), 0600, staging); }
    EXPECT_EQ(names().size(), 2u);  // a.txt and taken: no temporary left
    ::unlink(at("a.txt").c_str());
    ::unlink(at("taken").c_str());
  }
}

TEST_F(Staged, HiddenNamesStayInTheFolderAndWithinNameMax) {
  const std::string long_name(255, 'n');
  std::string temp = hidden_temp_name(at(long_name));
  EXPECT_EQ(folder_of(temp), root_);
  EXPECT_EQ(temp.substr(root_.size() + 1, 2), ".n");
  EXPECT_LE(temp.size() - root_.size() - 1, 255u);
  // A folder named with trailing slashes: its own name, beside it.
  temp = hidden_temp_name(at("dir//"));
  EXPECT_EQ(folder_of(temp), root_);
  EXPECT_EQ(temp.substr(root_.size() + 1, 5), ".dir.");
  EXPECT_THROW(StagedFile(at("missing/a.txt"), 0600), NotFound);
}

}  // namespace
}  // namespace qelo
