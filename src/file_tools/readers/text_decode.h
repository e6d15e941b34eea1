// Decoding of plain-text files: strict UTF-8, or strict GBK as the
// fallback, with line endings normalised.
//
// Normalising turns "\r\n" and a lone "\r" each into one "\n". A UTF-8
// byte-order mark is kept (it decodes to U+FEFF like any other character).
#pragma once

#include <string>
#include <string_view>

#include "core/utf8.h"  // is_utf8, which decides what decodes as UTF-8

namespace qelo {

/// Appends `text` to `out` with "\r\n" and lone "\r" turned into "\n".
void append_normalized(std::string_view text, std::string& out);

/// Decodes `text` from byte `from` on in place: when those bytes are
/// well-formed UTF-8, normalises their line endings and returns true; else
/// returns false and leaves `text` as it was.
bool decode_utf8_in_place(std::string& text, size_t from = 0);

/// Decodes strict GBK (as Python's "gbk" codec: ASCII, and two-byte
/// characters with a lead byte 0x81-0xFE; the lone bytes 0x80 and 0xFF and
/// unassigned pairs are errors) and appends it as UTF-8 with normalised
/// line endings to `out`. Throws ReaderError naming the first offending
/// byte and its offset, and leaves `out` as it was.
void append_gbk_text(std::string_view bytes, std::string& out);

}  // namespace qelo
