#include "file_tools/readers/pdf_text.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"

namespace qelo {
namespace {

TEST(PdfText, PagesJoinedWithNothingBetween) {
  // LibreOffice: three pages holding A, B and C.
  PdfText pdf = pdf_text(test::fixture("three-pages.pdf"));
  EXPECT_EQ(pdf.text, "ABC");
  EXPECT_EQ(pdf.page_count, 3);
}

TEST(PdfText, Failures) {
  std::string whole = test::fixture("three-pages.pdf");
  for (std::string data : {std::string("not a pdf"), std::string(), whole.substr(0, 200)}) {
    EXPECT_THROW(pdf_text(data), ReaderError);
  }
}

}  // namespace
}  // namespace qelo
