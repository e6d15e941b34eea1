// A temp folder for the tests of code that works on real files.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

namespace qelo {

/// A fixture with a fresh folder under /tmp, removed with its whole tree
/// (however deep) after each test.
class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelo-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // find deletes by descriptors, so paths beyond PATH_MAX are no problem.
    std::string cmd = "find '" + root_ + "' -depth -delete";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  /// The path of `rel` inside the folder.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }

  std::string root_;
};

}  // namespace qelo
