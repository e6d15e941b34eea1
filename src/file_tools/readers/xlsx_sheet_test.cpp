/*
 * Tests read_xlsx_sheet on real workbook files and on packages built in memory. workbook()
 * assembles a package with the given sheets, shared strings, styles and workbookPr through the
 * test_packages helpers, and rendered() reads it into a SheetTable and renders it as text, whose
 * first row is shown as the header line. Failure cases compare the exact message of the
 * ReaderError thrown.
 */
#include "file_tools/readers/xlsx_sheet.h"

#include <gtest/gtest.h>

#include "file_tools/readers/ooxml_package.h"
#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"
#include "file_tools/readers/test_packages.h"

namespace qelo {
namespace {

std::string rendered(const std::string& data) {
  SheetTable table;
  read_xlsx_sheet(data, table);
  std::string out;
  table.render(out);
  return out;
}

/// A workbook whose sheets are `sheets` (name, relationship type, part
/// text), with optional shared strings and styles.
std::string workbook(const std::vector<std::vector<std::string>>& sheets,
                     const std::string& shared = "", const std::string& styles = "",
                     const std::string& workbook_pr = "") {
  std::string list;
  std::vector<std::vector<std::string>> rels;
  // The package's main relationship points at xl/workbook.xml, which find_parts opens first.
  test::Entries entries = {test::main_rels("xl/workbook.xml")};
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    // Sheet i gets relationship id "rId" + (i + 1) and the part xl/worksheets/s(i + 1).xml, so the
    // sheets' order in the list is the workbook order.
    list += "<sheet name=\"" + sheets[i][0] + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels.push_back({"rId" + n, sheets[i][1], "worksheets/s" + n + ".xml"});
    entries.push_back({"xl/worksheets/s" + n + ".xml", sheets[i][2]});
  }
  // The shared strings and styles parts, with their relationships, only exist when their text is
  // given.
  if (!shared.empty()) {
    rels.push_back({"rIdS", "sharedStrings", "sharedStrings.xml"});
    entries.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  }
  if (!styles.empty()) {
    rels.push_back({"rIdT", "styles", "styles.xml"});
    entries.push_back({"xl/styles.xml", "<styleSheet>" + styles + "</styleSheet>"});
  }
  entries.push_back({"xl/_rels/workbook.xml.rels", test::relationships(rels)});
  // workbook_pr comes before the sheet list, as the workbookPr element does in a workbook.
  entries.push_back({"xl/workbook.xml", "<workbook xmlns:r=\"r\">" + workbook_pr + "<sheets>" +
                                            list + "</sheets></workbook>"});
  return test::make_zip(entries);
}

// Every built sheet announces "A1:C3", so the dimension step runs in each test.
std::string sheet(const std::string& rows) {
  return "<worksheet><dimension ref=\"A1:C3\"/><sheetData>" + rows + "</sheetData></worksheet>";
}

// The expected table of both real fixtures, and the same text as the XLS test expects: column 6 is
// empty and "a\\nb" is a cell holding a line break.
const char kRealSheet[] =
    "   编号  名称         金额  日期        时间戳               通过   Unnamed: 6  备注\n"
    "0     1  苹果         12.5  2024-01-31  2024-01-31 08:30:00  True          NaN  a\\nb\n"
    "1     2  香蕉 Banana   NaN  2023-12-01  2023-12-01 00:00:00  False         NaN  NaN\n"
    "2   NaN  NaN           NaN  NaN         NaN                  NaN           NaN  NaN\n"
    "3     4  NaN            -3  NaN         NaN                  NaN           NaN  第四行";

TEST(XlsxSheet, RealWorkbooks) {
  // The same sheet as written by openpyxl and by LibreOffice Calc: numbers,
  // dates, date-times, booleans, an empty column, a blank row, a line
  // break in a cell; the second sheet is not read.
  EXPECT_EQ(rendered(test::fixture("openpyxl.xlsx")), kRealSheet);
  EXPECT_EQ(rendered(test::fixture("calc.xlsx")), kRealSheet);
}

TEST(XlsxSheet, CellKinds) {
  // The chart sheet comes first, so the worksheet found is the second sheet; B1's phonetic run
  // "ルビ" must not appear and the second row, without numbers, becomes row 2 with columns A to C.
  std::string data = workbook(
      {{"chart", "chartsheet", "<chartsheet/>"},
       {"s", "worksheet",
        sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
              "t=\"inlineStr\"><is><r><t>in</t></r>"
              "<r><t>line</t></r><rPh><t>ルビ</t></rPh></is></c><c r=\"C1\" "
              "t=\"s\"><v>1</v></c></row>"
              "<row><c t=\"e\"><v>#DIV/0!</v></c><c t=\"str\"><f>A1</f><v>x_x000D_y</v></c>"
              "<c s=\"1\"><v>0</v></c></row>"
              "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>0</v></c><c r=\"B3\"><f>1+1</f></c>"
              "<c r=\"C3\" s=\"2\"><v>45322.5</v></c></row>")}},
      "<si><t>名</t></si><si><r><t>ri</t></r><r><t>ch</t></r></si>",
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs>",
      "<workbookPr date1904=\"1\"/>");
  // The header row comes from shared strings 0 and 1 and the inline string; "x\\ry" shows the
  // decoded _x000D_, B3's formula without a cached value is NaN, and with the 1904 date system
  // 45322.5 is "2028-02-01 12:00:00".
  EXPECT_EQ(rendered(data),
            "   名       inline  rich\n"
            "0  #DIV/0!  x\\ry    1904-01-01\n"
            "1  False    NaN     2028-02-01 12:00:00");
}

TEST(XlsxSheet, Failures) {
  auto failure = [](const std::string& data) {
    return test::reader_failure([&] { rendered(data); });
  };
  // A workbook of chart sheets alone has no sheet to read.
  EXPECT_EQ(failure(workbook({{"c", "chartsheet", "<chartsheet/>"}})),
            "the workbook has no worksheet");
  // Index 3 of a list of one shared string.
  EXPECT_EQ(failure(workbook({{"s", "worksheet", sheet("<row><c t=\"s\"><v>3</v></c></row>")}},
                             "<si><t>a</t></si>")),
            "damaged worksheet: shared string 3 of 1");
  // XFE is one column past XFD, the last.
  EXPECT_EQ(failure(workbook({{"s", "worksheet", sheet("<row><c r=\"XFE1\"><v>1</v></c></row>")}})),
            "damaged worksheet: cell reference 'XFE1'");
  // Rows are numbered from 1, so 0 is refused.
  EXPECT_EQ(failure(workbook({{"s", "worksheet", sheet("<row r=\"0\"/>")}})),
            "damaged worksheet: row number '0'");
  // The sheet part ends inside a start tag; the message gives the byte offset in the part.
  EXPECT_EQ(failure(workbook({{"s", "worksheet", "<worksheet><sheetData><row><c"}})),
            "part 'xl/worksheets/s1.xml' is not well-formed XML (near byte 27)");
  // A Word package's main part is found, but its root is no workbook.
  EXPECT_EQ(failure(test::docx_package("")), "'word/document.xml' is not a workbook");
}

// Parts read into a tree are scanned first: a styles part of millions of
// empty elements is refused before any tree is built.
TEST(XlsxSheet, OversizedTreePartsAreRefusedBeforeParsing) {
  std::string styles;
  styles.reserve(kMaxTreeElements * 4 + 64);
  // kMaxTreeElements + 1 empty elements of four bytes each, one more than the limit.
  for (size_t i = 0; i <= kMaxTreeElements; ++i) styles += "<a/>";
  std::string sheet = "<worksheet><sheetData/></worksheet>";
  try {
    rendered(workbook({{"S", "worksheet", sheet}}, "", styles));
    FAIL() << "accepted";
  } catch (const ReaderError& e) {
    // The refusal names the styles part, which is read as a tree, rather than the worksheet, which
    // is streamed.
    EXPECT_STREQ(e.what(), "part 'xl/styles.xml' holds more than 2097152 elements");
  }
}

}  // namespace
}  // namespace qelo
