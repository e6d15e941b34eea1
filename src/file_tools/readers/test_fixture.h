// Test helper: the bytes of a committed document fixture.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qelo::test {

inline std::string fixture_path(const std::string& name) {
  return std::string(QELO_TESTDATA) + "/documents/" + name;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return data.str();
}

}  // namespace qelo::test
