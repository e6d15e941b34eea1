/*
 * Checks the table binding against the C library. Libc binds strlen and getpid and calls them
 * through the loaded pointers. LibcAndAbsent adds a declared function that no library defines, so
 * filling it must fail.
 */
#include "platform/dynamic_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Declared for its type only: no library defines it.
extern "C" int qelo_absent_entry_point(void);

namespace qelo {
namespace {

#define QELO_TEST_LIBC_FUNCTIONS(X) \
  X(length, strlen)                 \
  X(process_id, getpid)

struct Libc {
  QELO_LIBRARY_TABLE(QELO_TEST_LIBC_FUNCTIONS)
};

#define QELO_TEST_ABSENT_FUNCTIONS(X) \
  X(length, strlen)                   \
  X(absent, qelo_absent_entry_point)

// strlen binds first, so the failure names only the second entry, showing that the message comes
// from the first missing symbol.
struct LibcAndAbsent {
  QELO_LIBRARY_TABLE(QELO_TEST_ABSENT_FUNCTIONS)
};

TEST(DynamicLibrary, FillsEveryFieldOfATable) {
  const Libc libc = load_library_table<Libc>("libc.so.6");
  EXPECT_EQ(libc.length("abc"), 3u);
  EXPECT_EQ(libc.process_id(), ::getpid());
}

/// The message of the LibraryError that loading a `Table` from `soname`
/// raises.
template <class Table>
std::string load_failure(const char* soname) {
  try {
    load_library_table<Table>(soname);
  } catch (const LibraryError& e) {
    return e.what();
  }
  // Reached only when loading succeeded. The sentinel makes an expected failure that did not
  // happen show up as a mismatch instead of an empty string.
  return "no failure";
}

TEST(DynamicLibrary, FailuresSayWhichLibraryAndWhy) {
  EXPECT_THAT(load_failure<Libc>("libqelo-absent.so.0"),
              ::testing::StartsWith("cannot load libqelo-absent.so.0: "));
  // libc.so.6 loads fine, so the load itself succeeds and the error comes from symbol() with its
  // "has no entry point" form.
  EXPECT_EQ(load_failure<LibcAndAbsent>("libc.so.6"),
            "libc.so.6 has no entry point qelo_absent_entry_point");
}

}  // namespace
}  // namespace qelo
