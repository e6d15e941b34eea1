// The first worksheet of an Excel (XLSX) workbook.
#pragma once

#include <string_view>

#include "file_tools/readers/text_table.h"

namespace qelo {

/// Reads the cells of the first worksheet (in workbook order, hidden or
/// not; chart sheets are passed over) of the XLSX package held in `data`
/// into `table`: shared and
/// inline strings (phonetic runs left out), numbers, booleans ("True",
/// "False"), error values ("#DIV/0!") and the cached results of formulas.
/// Numbers whose number format shows a date or time become date texts
/// (cell_format.h), in the workbook's 1900 or 1904 date system. Throws
/// ReaderError when the file is no workbook package or is damaged.
void read_xlsx_sheet(std::string_view data, SheetTable& table);

}  // namespace qelo
