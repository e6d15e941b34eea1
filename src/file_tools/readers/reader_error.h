// The failure of a document reader.
//
// Readers throw ReaderError with a short English text that says what was
// wrong with the file ("not a zip archive", "entry 'word/document.xml'
// inflates to more than 256 MiB"); the document operation puts that text
// after its own prefix.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qelo {

class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// "256 MiB", "1.5 KiB", "17 bytes": sizes in reader messages.
std::string size_text(uint64_t bytes);

}  // namespace qelo
