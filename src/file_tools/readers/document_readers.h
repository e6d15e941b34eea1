// The document readers that need the large third-party libraries (PDF,
// zip packages, XML, legacy Excel), as one table of entry points.
//
// They live in a module of their own, `qelo-document-readers.so`, loaded
// from the server's module folder (platform/install_paths.h) on the first
// document that needs them: the server then starts without mapping those
// libraries, which costs start-up time and memory for every call that never
// reads a PDF or Office file. Unlike a system library (platform/
// dynamic_library.h), the module is our own: it is found by path, not by
// soname, hands over its whole table from one entry point, and is closed
// and refused when it was built for another version of this table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_tools/readers/text_table.h"

namespace qelo {

struct DocumentReaders {
  /// Checked on loading, so that a stale module is refused, not misused.
  uint32_t abi_version;
  int (*pdf_text)(std::string_view data, std::string& out);
  size_t (*docx_text)(std::string_view data, std::string& out);
  size_t (*pptx_text)(std::string_view data, std::string& out);
  void (*read_xlsx_sheet)(std::string_view data, SheetTable& table);
  void (*read_xls_sheet)(std::string_view data, const std::string& path, SheetTable& table);
  /// Sets the cancel flag the readers of the calling thread look at
  /// (nullptr clears it); a reader whose flag is set stops with a
  /// ReaderError (see reader_control.h).
  void (*set_cancel_flag)(const std::atomic<bool>* flag);
  /// Sets the most text the readers of the calling thread may produce
  /// (SIZE_MAX for no bound); a reader passing it stops with a ReaderError.
  void (*set_output_limit)(size_t max_bytes);
};

/// Bump when DocumentReaders or a reader's contract changes.
inline constexpr uint32_t kDocumentReadersAbi = 3;

/// The name of the module's entry point, an extern "C" function taking
/// nothing and returning `const DocumentReaders*`.
inline constexpr const char* kDocumentReadersEntry = "qelo_document_readers";

/// The readers, loading the module on first use (thread-safe). Throws
/// ReaderError saying why when the module cannot be loaded; only a loaded
/// module is kept, so the next call tries again.
const DocumentReaders& document_readers();

}  // namespace qelo
