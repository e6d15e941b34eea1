/*
 * Tests the path fence on a tree with a fenced in/, a sibling in2/ and an outside out/, holding
 * links that lead inside, outside and nowhere. Each test runs twice, with the parameter choosing
 * between openat2 and the checked open. SetUp installs the fence on in/ and TearDown clears it.
 * That global state must be reset, or the PathFenceOff tests, which expect no fence, would fail.
 * reach() turns every outcome into a single string, so each table row states one expectation.
 */
#include "platform/path_fence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "core/tool_error.h"
#include "platform/file_copy.h"
#include "platform/fs.h"
#include "platform/sys_error.h"
#include "platform/test_folder.h"

namespace qelo {
namespace {

/// A fence around in/, with out/ beside it and links of every kind inside.
/// Runs with openat2 and with the checked open that stands in for it.
class PathFence : public TestFolder, public ::testing::WithParamInterface<bool> {
 protected:
  // The links cover each kind: relative and absolute links out of the fence, relative and absolute
  // links into it, one that climbs out of sub/ and back into in/, and a dangling one.
  void SetUp() override {
    TestFolder::SetUp();
    ASSERT_EQ(::mkdir(at("in").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("in/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("in2").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("out").c_str(), 0755), 0);
    write("in/a.txt", "a");
    write("in/sub/b.txt", "b");
    write("in2/c.txt", "c");
    write("out/secret.txt", "secret");
    link("../out", "in/link_out");
    link(at("out/secret.txt"), "in/link_out_abs");
    link("sub", "in/link_in");
    link(at("in/sub/b.txt"), "in/link_in_abs");
    link("../../in/a.txt", "in/sub/link_up_in");
    link("nowhere", "in/dangling");
    // The fence is set only after the whole tree exists, so building it is not fenced.
    set_path_fence({at("in")});
    fence_without_openat2_for_tests(GetParam());
  }
  // Fence and resolver choice are process-wide, so both go back to off before the folder is
  // removed.
  void TearDown() override {
    set_path_fence({});
    fence_without_openat2_for_tests(false);
    TestFolder::TearDown();
  }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(::symlink(target.c_str(), at(rel).c_str()), 0) << rel;
  }
  /// The content fence_object() reaches for `rel`; "refused" when the fence
  /// refuses it, "missing" when it names nothing.
  std::string reach(const std::string& path) {
    // Existence is tested before the folder check, so a missing name yields "missing" and never
    // reaches read_whole_file.
    try {
      FencedPath fenced = fence_object(path);
      std::string data;
      if (!path_exists(fenced.path())) return "missing";
      if (is_folder(fenced.path())) return "folder";
      EXPECT_EQ(read_whole_file(fenced.path(), data, 100), 0);
      return data;
    } catch (const OperationFailed& e) {
      // A refusal must name the fence folder, at("in"), in its message.
      EXPECT_NE(std::string(e.what()).find(at("in")), std::string::npos) << e.what();
      return "refused";
    }
  }
};

// Inside the fence, a name that does not exist is "missing", not "refused". A path whose route
// leaves the fence (by "..", a link or an absolute link) is refused even when its target does not
// exist, as in in/link_out/missing.txt.
TEST_P(PathFence, ObjectsResolveBeneathTheFenceOnly) {
  const struct {
    std::string path, reached;
  } cases[] = {
      {at("in/a.txt"), "a"},
      {at("in"), "folder"},
      {at("in/"), "folder"},
      {at("in//sub/./b.txt"), "b"},
      {at("in/sub/../a.txt"), "a"},
      {at("in/link_in/b.txt"), "b"},
      {at("in/link_in_abs"), "b"},
      {at("in/sub/link_up_in"), "a"},
      {at("in/missing.txt"), "missing"},
      {at("in/missing/x.txt"), "missing"},
      {at("in/a.txt/x"), "missing"},
      {at("in/dangling"), "missing"},
      {at("out/secret.txt"), "refused"},
      {at("in/../out/secret.txt"), "refused"},
      {at("in/sub/../../out/secret.txt"), "refused"},
      {at("in/link_out/secret.txt"), "refused"},
      {at("in/link_out_abs"), "refused"},
      {at("in/link_out/missing.txt"), "refused"},
      {at("in/../out/missing.txt"), "refused"},
      {at("in2/c.txt"), "refused"},
      {root_, "refused"},
      {"/etc/passwd", "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(reach(c.path), c.reached) << c.path;
}

// A fence named through a link is kept as the folder the link leads to, so paths through either
// name reach the same files.
TEST_P(PathFence, AFolderGivenThroughALinkFencesWhereItLeads) {
  link("in", "to_in");
  set_path_fence({at("to_in")});
  EXPECT_EQ(fence_folders(), std::vector<std::string>{at("in")});
  EXPECT_EQ(reach(at("to_in/a.txt")), "a");
  EXPECT_EQ(reach(at("in/sub/b.txt")), "b");
  EXPECT_EQ(reach(at("to_in/../out/secret.txt")), "refused");
  // A path with an embedded NUL byte is expected to name nothing, rather than reach out/ through
  // the text after the NUL.
  EXPECT_EQ(reach(at("in/a.txt") + std::string(1, '\0') + "/../../out/secret.txt"), "missing");
}

// The results are captured, and the working folder is restored before any expectation runs, so
// later tests start where they began.
TEST_P(PathFence, RelativePathsAreReadAgainstTheWorkingFolder) {
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(at("in/sub").c_str()), 0);
  const std::string inside = reach("b.txt"), up = reach("../a.txt"), out = reach("../../out");
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(inside, "b");
  EXPECT_EQ(up, "a");
  EXPECT_EQ(out, "refused");
}

// fence_entry fences the final name itself and does not follow it. Refused: a path through the
// renamed link, the fence folder itself, a name outside, and a final "..".
TEST_P(PathFence, EntriesAreTheNamesThemselvesInAPinnedFolder) {
  // A link inside is an entry inside, whatever it points at.
  FencedPath link = fence_entry(at("in/link_out"));
  EXPECT_EQ(rename_no_replace(link.path(), fence_entry(at("in/renamed")).path()), 0);
  EXPECT_EQ(create_file_exclusive(fence_entry(at("in/new.txt")).path(), "n"), 0);
  EXPECT_EQ(read("in/new.txt"), "n");
  EXPECT_THROW(fence_entry(at("in/renamed/new.txt")), OperationFailed);
  EXPECT_THROW(fence_entry(at("in")), OperationFailed);
  EXPECT_THROW(fence_entry(at("out/x")), OperationFailed);
  EXPECT_THROW(fence_entry(at("in/sub/..")), OperationFailed);
  EXPECT_FALSE(path_exists(at("out/new.txt")));
}

// Both paths are fenced before sub/ is swapped for a link to out/. The copy still lands in the
// folder pinned at check time, now in/sub_was/, and never in out/.
TEST_P(PathFence, ALinkSwappedInAfterTheCheckLeadsNowhereElse) {
  FencedPath source = fence_object(at("in/sub/b.txt"));
  FencedPath target = fence_entry(at("in/sub/copy.txt"));
  // Another process puts a link to out/ where sub/ was.
  ASSERT_EQ(::rename(at("in/sub").c_str(), at("in/sub_was").c_str()), 0);
  link("../out", "in/sub");
  write("out/b.txt", "outside");
  copy_file_with_metadata(source.path(), target.path());
  EXPECT_EQ(read("in/sub_was/copy.txt"), "b");
  EXPECT_FALSE(path_exists(at("out/copy.txt")));
  // Checked now, the same path is refused.
  EXPECT_THROW(fence_object(at("in/sub/b.txt")), OperationFailed);
}

// fence_make_folders returns an errno instead of throwing for ordinary failures. EEXIST comes when
// the folder exists and the flag is false, and 0 when it is true. failed holds the first component
// that could not be made: in/a.txt/q, below a file.
TEST_P(PathFence, FoldersAreMadeBeneathTheFence) {
  std::string failed;
  EXPECT_EQ(fence_make_folders(at("in/x/y/z"), false, failed), 0);
  EXPECT_TRUE(is_folder(at("in/x/y/z")));
  EXPECT_EQ(fence_make_folders(at("in/x/y/z"), false, failed), EEXIST);
  EXPECT_EQ(fence_make_folders(at("in/x/y/z"), true, failed), 0);
  EXPECT_EQ(fence_make_folders(at("in/x/../w"), false, failed), 0);
  EXPECT_TRUE(is_folder(at("in/w")));
  EXPECT_EQ(fence_make_folders(at("in/a.txt/q/r"), false, failed), ENOTDIR);
  EXPECT_EQ(failed, at("in/a.txt/q"));
  // Routes out of the fence, through a link or directly, throw, and nothing is created outside.
  EXPECT_THROW((void)fence_make_folders(at("in/link_out/x"), false, failed), OperationFailed);
  EXPECT_THROW((void)fence_make_folders(at("out/x"), true, failed), OperationFailed);
  EXPECT_FALSE(path_exists(at("out/x")));
}

// Messages show the path the caller gave, not the fenced form. Once the FencedPath is replaced,
// shown_path() no longer maps its old path and returns it unchanged.
TEST_P(PathFence, MessagesNameThePathAsGiven) {
  FencedPath missing = fence_object(at("in/missing/x.txt"));
  EXPECT_EQ(errno_message(ENOENT, missing.path()),
            "[Errno 2] No such file or directory: '" + at("in/missing/x.txt") + "'");
  FencedPath folder = fence_object(at("in/sub"));
  EXPECT_EQ(shown_path(folder.path() + "/b.txt"), at("in/sub") + "/b.txt");
  const std::string handed_out = folder.path();
  folder = FencedPath();
  EXPECT_EQ(shown_path(handed_out), handed_out);
}

// Names each instance after its resolver: false runs openat2, true the checked open.
INSTANTIATE_TEST_SUITE_P(Resolvers, PathFence, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CheckedOpen" : "Openat2"; });

// With no fence, both calls return the given text untouched, ".." included.
TEST(PathFenceOff, PathsPassUnchanged) {
  ASSERT_FALSE(path_fence_active());
  EXPECT_EQ(fence_object("/etc/passwd").path(), "/etc/passwd");
  EXPECT_EQ(fence_entry("a/../b").path(), "a/../b");
}

// A fence folder that does not exist, or that is a regular file, is refused when the fence is set.
// Clearing afterward leaves the fence off for later tests.
TEST(PathFenceOff, AFolderThatCannotBeOpenedIsRefusedAtStart) {
  EXPECT_THROW(set_path_fence({"/nonexistent-qelo-folder"}), std::runtime_error);
  EXPECT_THROW(set_path_fence({"/etc/passwd"}), std::runtime_error);
  set_path_fence({});
}

}  // namespace
}  // namespace qelo
