// Test helpers: the bytes of a committed document fixture, and the text of
// a reader's failure.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "file_tools/readers/reader_error.h"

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

/// The message of the ReaderError that `action` throws, or "(no failure)".
template <class Action>
std::string reader_failure(Action&& action) {
  try {
    action();
  } catch (const ReaderError& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace qelo::test
