/*
 * Tests that program_candidates splits a search path exactly as the listed cases expect. Also
 * tests that find_program, with a temporary PATH, skips missing folders, folders and
 * non-executable files.
 */
#include "platform/program_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_folder.h"

namespace qelo {
namespace {

TEST(ProgramCandidates, FollowTheSearchPathAsExecvpDoes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* path;
    V files;
  };
  // An unset PATH uses the default. Every empty entry, including leading, doubled and trailing
  // ones, becomes the bare name. An empty string is one empty entry.
  const Case cases[] = {
      {"gio", nullptr, {"/bin/gio", "/usr/bin/gio"}},  // no PATH: execvp's default
      {"gio", "/a:/b/", {"/a/gio", "/b/gio"}},
      {"gio", ":/a::", {"gio", "/a/gio", "gio", "gio"}},  // empty: the working folder
      {"gio", "", {"gio"}},
      {"./gio", "/a", {"./gio"}},  // a name with a slash is used as is
      {"/usr/bin/gio", nullptr, {"/usr/bin/gio"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_candidates(c.name, c.path), c.files)
        << c.name << " in " << (c.path ? c.path : "(unset)");
  }
}

// Saves PATH when constructed and restores it, or unsets it if it was unset, because the tests
// change the process environment.
class FindProgram : public TestFolder {
 protected:
  void TearDown() override {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    TestFolder::TearDown();
  }
  std::optional<std::string> saved_ =
      std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt;
};

TEST_F(FindProgram, TakesTheFirstExecutableRegularFile) {
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("folder/tool").c_str(), 0755), 0);  // a folder: skipped
  ASSERT_EQ(::mkdir(at("plain").c_str(), 0755), 0);
  std::ofstream(at("plain/tool")) << "#!/bin/sh\n";  // not executable: skipped
  ASSERT_EQ(::mkdir(at("bin").c_str(), 0755), 0);
  std::ofstream(at("bin/tool")) << "#!/bin/sh\n";
  ASSERT_EQ(::chmod(at("bin/tool").c_str(), 0755), 0);
  // Only the last of the four PATH folders holds a match that qualifies. missing/ does not exist,
  // folder/tool is a folder, and plain/tool lacks execute permission.
  const std::string path = at("missing") + ":" + at("folder") + ":" + at("plain") + ":" + at("bin");
  ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
  EXPECT_EQ(find_program("tool"), at("bin/tool"));
  // A name with a slash is not searched, so a non-executable file named this way gives nullopt.
  EXPECT_EQ(find_program(at("plain/tool")), std::nullopt);
  EXPECT_EQ(find_program("none"), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
}

}  // namespace
}  // namespace qelo
