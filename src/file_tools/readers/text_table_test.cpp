#include "file_tools/readers/text_table.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

std::string render(SheetTable& table, size_t* rows = nullptr,
                   size_t max = SheetTable::kMaxRenderBytes) {
  std::string out;
  size_t n = table.render(out, max);
  if (rows) *rows = n;
  return out;
}

TEST(TextTable, DisplayWidth) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("中文"), 4u);
  EXPECT_EQ(display_width("ｶﾅ"), 2u);         // half-width katakana
  EXPECT_EQ(display_width("Ａ１"), 4u);       // full-width forms
  EXPECT_EQ(display_width("e\xCC\x81"), 1u);  // e + combining acute
  EXPECT_EQ(display_width("📊"), 2u);
  EXPECT_EQ(display_width("𠮷"), 2u);
  EXPECT_EQ(display_width("\xFF"
                          "a"),
            2u);  // a stray byte counts one
}

TEST(TextTable, AlignedLayout) {
  SheetTable t;
  auto add = [&](uint32_t r, uint32_t c, const char* text, bool number = false) {
    t.add(r, c, t.store(text), number);
  };
  // Sheet rows 2-5 (0-based 1..4), columns B-D; row 0 and column A are empty.
  add(1, 1, "编号");
  add(1, 2, "名称");
  add(2, 1, "1", true);
  add(2, 2, "苹果");
  add(2, 3, "x\ny");
  add(3, 1, "10", true);
  add(4, 2, "香蕉 Banana");
  size_t rows = 0;
  EXPECT_EQ(render(t, &rows),
            "   编号  名称         Unnamed: 2\n"
            "0     1  苹果         x\\ny\n"
            "1    10  NaN          NaN\n"
            "2   NaN  香蕉 Banana  NaN");
  EXPECT_EQ(rows, 3u);
}

TEST(TextTable, EdgeShapes) {
  SheetTable empty;
  size_t rows = 7;
  EXPECT_EQ(render(empty, &rows), "");
  EXPECT_EQ(rows, 0u);

  SheetTable header_only;
  header_only.add(0, 0, header_only.store("a"), false);
  header_only.add(0, 1, header_only.store("b"), false);
  EXPECT_EQ(render(header_only, &rows), "   a  b");
  EXPECT_EQ(rows, 0u);

  // Cells out of order and repeated: sorted, the first of a place kept;
  // empty texts are missing cells; row numbers widen the index column.
  SheetTable t;
  t.add(12, 0, t.store("late"), false);
  t.add(0, 0, t.store("h"), false);
  t.add(0, 0, t.store("dup"), false);
  t.add(1, 0, t.store(""), false);
  t.add(1, 1, t.store("\t\x01"), false);
  EXPECT_EQ(render(t, &rows),
            "    h     Unnamed: 1\n"
            " 0  NaN   \\t\\x01\n"
            " 1  NaN   NaN\n"
            " 2  NaN   NaN\n"
            " 3  NaN   NaN\n"
            " 4  NaN   NaN\n"
            " 5  NaN   NaN\n"
            " 6  NaN   NaN\n"
            " 7  NaN   NaN\n"
            " 8  NaN   NaN\n"
            " 9  NaN   NaN\n"
            "10  NaN   NaN\n"
            "11  late  NaN");
  EXPECT_EQ(rows, 12u);
}

TEST(TextTable, RefusesHugeRenderings) {
  // One long cell widens its column on every row: the padding, not the
  // sheet, would be large.
  auto table = [](bool padded) {
    SheetTable t;
    t.add(0, 0, t.store("name"), false);
    t.add(1, 0, t.store(std::string(1000, 'x')), false);
    if (padded) t.add(1, 1, t.store("next"), false);
    t.add(1000, 0, t.store("y"), false);
    return t;
  };
  SheetTable padded = table(true);
  EXPECT_THROW(render(padded, nullptr, 100000), ReaderError);
  SheetTable roomy = table(true);
  EXPECT_GT(render(roomy, nullptr, 2000000).size(), 1000000u);
  // In the last column nothing is padded, so the same cells fit.
  SheetTable unpadded = table(false);
  EXPECT_LT(render(unpadded, nullptr, 100000).size(), 20000u);
}

}  // namespace
}  // namespace qelo
