// Text of a Word (DOCX) document's body.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

/// Appends to `out` the texts of the paragraphs that stand directly in the
/// body of the DOCX package held in `data`, in order, joined by one blank,
/// and returns the number of paragraphs (empty ones included). A paragraph's text is the text of
/// its runs, including runs inside hyperlinks, tracked insertions, fields, smart tags and content
/// controls; deleted text, field codes, and the text of tables, text boxes, headers, footers, notes
/// and comments are not read. Inside a run a tab reads
/// "\t", a line, page or column break "\n", a non-breaking hyphen "-".
/// Throws ReaderError when the file is no zip package (a legacy .doc
/// file), has no word-processing main part, or is damaged; `out` may then
/// hold part of the text.
size_t docx_text(std::string_view data, std::string& out);

}  // namespace qelo
