// Text of a PDF document.
//
// Every use of the PDF library stays inside pdf_text.cpp, so that this
// header (and everything that includes it) is free of its types.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

struct PdfText {
  std::string text;  ///< the pages' texts in page order, nothing between them
  int page_count = 0;
};

/// Extracts the text of each page of the PDF held in `data`, in reading
/// order: lines as `pdftotext` without options lays them out, without the
/// line breaks and form feed that end each page. Throws ReaderError when
/// `data` is not a PDF, is damaged beyond repair or needs a password.
PdfText pdf_text(std::string_view data);

}  // namespace qelo
