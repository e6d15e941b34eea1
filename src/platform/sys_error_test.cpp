#include "platform/sys_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qelo {
namespace {

TEST(SysError, KindsAndMessages) {
  EXPECT_EQ(errno_kind(ENOENT), ErrorKind::NotFound);
  EXPECT_EQ(errno_kind(EEXIST), ErrorKind::AlreadyExists);
  EXPECT_EQ(errno_kind(EACCES), ErrorKind::PermissionDenied);
  EXPECT_EQ(errno_kind(EPERM), ErrorKind::PermissionDenied);
  EXPECT_EQ(errno_kind(ENOTDIR), ErrorKind::NotADirectory);
  EXPECT_EQ(errno_kind(EXDEV), ErrorKind::OperationFailed);
  EXPECT_EQ(errno_message(ENOENT, "a.txt"), "[Errno 2] No such file or directory: 'a.txt'");
  EXPECT_EQ(errno_message(EEXIST, "a", "b"), "[Errno 17] File exists: 'a' -> 'b'");
}

}  // namespace
}  // namespace qelo
