// Text of a PDF document.
//
// Every use of the PDF library stays inside pdf_text.cpp, so that this
// header (and everything that includes it) is free of its types.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

/// Appends to `out` the text of each page of the PDF held in `data`, in
/// page order with nothing between them, and returns the number of pages.
/// A page's text is in reading order: lines as `pdftotext` without options
/// lays them out, without the line breaks and form feed that end each page.
/// Throws ReaderError when `data` is not a PDF, is damaged beyond repair or
/// needs a password; `out` may then hold part of the text.
int pdf_text(std::string_view data, std::string& out);

}  // namespace qelo
