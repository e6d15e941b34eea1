/*
 * Tests read_xls_sheet end to end: each case hands a workbook's bytes and a fixture path to the
 * reader, renders the filled SheetTable as text and compares it with the expected table or, for
 * bad input, with the message of the ReaderError that is thrown.
 */
#include "file_tools/readers/xls_sheet.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"

namespace qelo {
namespace {

std::string rendered(const std::string& name, const std::string& data) {
  SheetTable table;
  read_xls_sheet(data, test::fixture_path(name), table);
  std::string out;
  table.render(out);
  return out;
}

TEST(XlsSheet, RealWorkbook) {
  // LibreOffice's Excel 97 version of the XLSX fixture: the same table.
  EXPECT_EQ(
      rendered("calc.xls", test::fixture("calc.xls")),
      "   编号  名称         金额  日期        时间戳               通过   Unnamed: 6  备注\n"
      "0     1  苹果         12.5  2024-01-31  2024-01-31 08:30:00  True          NaN  a\\nb\n"
      "1     2  香蕉 Banana   NaN  2023-12-01  2023-12-01 00:00:00  False         NaN  NaN\n"
      "2   NaN  NaN           NaN  NaN         NaN                  NaN           NaN  NaN\n"
      "3     4  NaN            -3  NaN         NaN                  NaN           NaN  第四行");
}

TEST(XlsSheet, Failures) {
  std::string xls = test::fixture("calc.xls");
  // Each input is paired with its exact message: a ZIP package and empty input fail at the header
  // check, a legacy Word document passes it but holds no workbook, and the first half of the real
  // workbook refers to sectors past its end.
  for (const auto& [data, message] : std::vector<std::pair<std::string, std::string>>{
           {test::fixture("paragraphs.docx"),
            "not a legacy Excel workbook (no compound document header)"},
           {"", "not a legacy Excel workbook (no compound document header)"},
           {test::fixture("legacy.doc"), "the document holds no Excel workbook"},
           {xls.substr(0, xls.size() / 2), "damaged compound document (sector out of range)"}}) {
    // The path stays that of calc.xls, so only the bytes differ between cases.
    EXPECT_EQ(test::reader_failure([&] { rendered("calc.xls", data); }), message);
  }
}

}  // namespace
}  // namespace qelo
