// A temp folder for the tests of code that works on real files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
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

  /// Writes `data` to the file `rel`, created or emptied first.
  void write(const std::string& rel, const std::string& data) const {
    std::ofstream(at(rel), std::ios::binary) << data;
  }
  /// The content of the file `rel`; "" when it cannot be read.
  std::string read(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string root_;
};

}  // namespace qelo
