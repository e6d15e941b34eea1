#include "file_tools/readers/pdf_text.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"

namespace qelo {
namespace {

TEST(PdfText, PagesJoinedWithNothingBetween) {
  // LibreOffice: three pages holding A, B and C.
  std::string text = "<";
  EXPECT_EQ(pdf_text(test::fixture("three-pages.pdf"), text), 3);
  EXPECT_EQ(text, "<ABC");
}

TEST(PdfText, Failures) {
  std::string whole = test::fixture("three-pages.pdf");
  for (std::string data : {std::string("not a pdf"), std::string(), whole.substr(0, 200)}) {
    std::string out;
    EXPECT_THROW(pdf_text(data, out), ReaderError);
  }
}

}  // namespace
}  // namespace qelo
