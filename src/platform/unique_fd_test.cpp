/*
 * Checks that UniqueFd closes its descriptor once when its scope ends, also when an exception
 * leaves it; that a move empties the source; that reset keeps errno; and that close and release
 * act as the header describes.
 */
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace qelo {
namespace {

// F_GETFD fails on a closed descriptor and changes nothing on an open one, so it tells whether
// `fd` is still open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsOwnerLeavesByAnException) {
  int raw = -1;
  try {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    ASSERT_TRUE(is_open(raw));
    UniqueFd moved = std::move(fd);  // the moved-from holder closes nothing
    EXPECT_FALSE(fd.valid());
    throw std::runtime_error("callback failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(is_open(raw));
}

TEST(UniqueFd, KeepsErrnoWhenClosingAndReportsAnExplicitClose) {
  UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int first = fd.get();
  errno = ENOENT;
  fd.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(is_open(first));
  int second = fd.get();
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(is_open(second));
  EXPECT_EQ(fd.close(), 0);  // holds nothing any more

  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int raw = kept.release();
  EXPECT_TRUE(is_open(raw));
  ::close(raw);
}

}  // namespace
}  // namespace qelo
