// Entry point of the document reader module (qelo-document-readers.so).
#include "file_tools/readers/document_readers.h"
#include "file_tools/readers/docx_text.h"
#include "file_tools/readers/pdf_text.h"
#include "file_tools/readers/pptx_text.h"
#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/xls_sheet.h"
#include "file_tools/readers/xlsx_sheet.h"

extern "C" __attribute__((visibility("default"))) const qelo::DocumentReaders*
qelo_document_readers() {
  static const qelo::DocumentReaders readers{
      qelo::kDocumentReadersAbi,
      qelo::pdf_text,
      qelo::docx_text,
      qelo::pptx_text,
      qelo::read_xlsx_sheet,
      qelo::read_xls_sheet,
      qelo::set_reader_cancel_flag,
      qelo::set_reader_output_limit,
  };
  return &readers;
}
