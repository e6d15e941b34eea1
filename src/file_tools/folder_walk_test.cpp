#include "file_tools/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "core/tool_error.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

class FolderWalk : public TestFolder {
 protected:
  void folder(const std::string& rel) const { ASSERT_EQ(::mkdir(at(rel).c_str(), 0755), 0); }
  void file(const std::string& rel) const {
    int fd = ::open(at(rel).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void link(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), at(rel).c_str()), 0);
  }
  /// Names of `rel` in the order the file system returns them.
  std::vector<std::string> entries(const std::string& rel) const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(at(rel).c_str());
    while (dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }
  static std::string walk(const std::string& path) {
    return listing_text(list_folder_tree(path, [](const std::string&) {}));
  }
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "\n") + n;
  return out;
}

TEST_F(FolderWalk, PreOrderWithFilesWhereTheirFolderIsMet) {
  // f1, d1, f2 at the top; d1 holds g1 and e1; e1 holds h1.
  folder("d1");
  folder("d1/e1");
  file("f1");
  file("f2");
  file("d1/g1");
  file("d1/e1/h1");
  file(".hidden");
  folder(".git");
  file(".git/x");
  // The entry order is the file system's, so the expected text is built
  // from it: with the order f1, d1, f2 / g1, e1 it reads
  // "<dir>d1\nd1/e1</dir><file>f1\nd1/g1\nd1/e1/h1\nf2</file>".
  std::vector<std::string> dirs, files;
  for (const std::string& top : entries("")) {
    if (top[0] == '.') continue;
    if (top != "d1") {
      files.push_back(top);
      continue;
    }
    dirs.push_back("d1");
    for (const std::string& inner : entries("d1")) {
      if (inner == "g1") {
        files.push_back("d1/g1");
      } else {
        dirs.push_back("d1/e1");
        files.push_back("d1/e1/h1");
      }
    }
  }
  EXPECT_EQ(walk(root_), "<dir>" + joined(dirs) + "</dir><file>" + joined(files) + "</file>");
  EXPECT_EQ(walk(root_ + "/"), walk(root_));
  EXPECT_EQ(listing_text(list_folder(root_)).find("<dir>d1</dir><file>"), 0u);
}

TEST_F(FolderWalk, LinkedFoldersAreEnteredButLoopsEnd) {
  folder("a");
  folder("b");
  file("b/inside");
  link("..", "a/up");      // back to the root: listed, not entered
  link("../b", "a/to_b");  // a sibling: entered
  link("../a", "b/to_a");  // a and b through each other: ends too
  link("missing", "dangling");
  FolderListing listing = list_folder_tree(root_, [](const std::string&) {});
  auto lines = [](const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
  };
  EXPECT_EQ(lines(listing.folders.text),
            (std::set<std::string>{"a", "a/up", "a/to_b", "a/to_b/to_a", "b", "b/to_a", "b/to_a/up",
                                   "b/to_a/to_b"}));
  EXPECT_EQ(lines(listing.files.text),
            (std::set<std::string>{"dangling", "b/inside", "a/to_b/inside"}));
}

TEST_F(FolderWalk, DeepTreeBeyondPathAndDescriptorLimits) {
  // Each level holds two folders; the walk goes down the one the file
  // system returns first, so the second is met only after climbing back out
  // of the deep part (when its parent's descriptor had been given up).
  const int depth = 1200;
  std::vector<std::string> later;  // the second folder of each level, by depth
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  std::string rel;
  std::vector<std::string> expected;
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "p", 0755), 0);
    ASSERT_EQ(::mkdirat(fd, "q", 0755), 0);
    DIR* dir = ::fdopendir(::dup(fd));
    ::rewinddir(dir);
    std::string first;
    while (dirent* d = ::readdir(dir)) {
      if (d->d_name[0] != '.') {
        first = d->d_name;
        break;
      }
    }
    ::closedir(dir);
    std::string second = first == "p" ? "q" : "p";
    std::string prefix = rel.empty() ? "" : rel + "/";
    expected.push_back(prefix + first);
    later.push_back(prefix + second);
    rel = prefix + first;
    int next = ::openat(fd, first.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  ::close(fd);
  for (auto it = later.rbegin(); it != later.rend(); ++it) expected.push_back(*it);

  FolderListing listing = list_folder_tree(root_, [](const std::string&) {});
  EXPECT_EQ(listing.folders.count, 2u * depth);
  EXPECT_EQ(listing.files.count, 0u);
  EXPECT_TRUE(listing.folders.text == joined(expected));
}

TEST_F(FolderWalk, FailuresOfTheStartingFolder) {
  file("plain");
  EXPECT_THROW(walk(at("missing")), NotFound);
  EXPECT_THROW(walk(at("plain")), NotADirectory);
  EXPECT_THROW(list_folder(at("missing")), NotFound);
  EXPECT_EQ(walk(root_), "<file>plain</file>");
}

}  // namespace
}  // namespace qelo
