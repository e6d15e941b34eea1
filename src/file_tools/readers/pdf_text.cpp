#include "file_tools/readers/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

// The library reports problems of damaged files on stderr by default; a
// damaged file is reported through our own failure instead.
void drop_library_message(const std::string&, void*) {}

}  // namespace

int pdf_text(std::string_view data, std::string& out) {
  static const bool quiet =
      (poppler::set_debug_error_function(drop_library_message, nullptr), true);
  (void)quiet;
  if (data.size() > INT_MAX) throw ReaderError("file too large for the PDF reader");
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc) throw ReaderError("not a PDF file, or damaged beyond repair");
  if (doc->is_locked()) throw ReaderError("the PDF is protected by a password");

  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    throw_if_reader_cancelled();
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) throw ReaderError("cannot read page " + std::to_string(i + 1));
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    // The extractor ends a page with line breaks and a form feed; the page
    // texts are joined with nothing between them, so they end at their text.
    size_t size = utf8.size();
    while (size > 0 && (utf8[size - 1] == '\f' || utf8[size - 1] == '\n')) --size;
    out.append(utf8.data(), size);
    throw_if_reader_output_over(out.size());
  }
  return pages;
}

}  // namespace qelo
