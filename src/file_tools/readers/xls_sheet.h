// The first worksheet of a legacy Excel (XLS) workbook.
#pragma once

#include <string>
#include <string_view>

#include "file_tools/readers/text_table.h"

namespace qelo {

/// Reads the cells of the first worksheet of the XLS workbook held in
/// `data` (the file at `path`) into `table`: texts, numbers, booleans
/// ("True", "False"), error values ("#DIV/0!") and the cached results of
/// formulas; numbers whose format shows a date or time become date texts
/// as in the XLSX reader (cell_format.h). Excel 97-2003 workbooks (BIFF8)
/// are read here; older ones (Excel 2-95) by the FreeXL library, which
/// gives no value for boolean cells. Throws ReaderError when the file is
/// no workbook, is damaged or is protected by a password.
void read_xls_sheet(std::string_view data, const std::string& path, SheetTable& table);

}  // namespace qelo
