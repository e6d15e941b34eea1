// A worksheet rendered as one aligned text table.
//
// Layout (the same for XLSX and XLS):
// - The first sheet row that holds any value gives the column names; rows
//   above it are skipped. Every later row up to the last one with a value
//   is a data row, blank rows in between included (they print as NaN).
// - Columns run from the leftmost to the rightmost column with a value. A
//   column whose name cell is empty is named "Unnamed: N" (N counted from 0).
// - Line 1 is the names; each data row is one line that starts with its
//   number counted from 0, right-aligned. Columns are separated by two
//   blanks and padded to their widest cell, counting East Asian wide and
//   full-width characters as two columns and combining marks as none.
//   Columns holding only numbers (and missing values) are right-aligned,
//   all others left-aligned; the last column carries no trailing blanks.
// - A missing or empty cell prints "NaN". Cell texts are never cut; a line
//   break, carriage return or tab inside a cell prints as "\n", "\r", "\t"
//   (other control characters as "\xHH") so that each row stays one line.
// - Lines are joined by "\n", with no line break after the last. A sheet
//   without any value renders as the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelo {

class SheetTable {
 public:
  /// A stored cell text: where it lies and how many columns it prints.
  struct Text {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t width = 0;
  };

  /// The most text a rendering may produce; a larger table is refused
  /// rather than built (padding can multiply a sheet's size many times).
  static constexpr size_t kMaxRenderBytes = size_t{256} << 20;

  /// Stores `text` (control characters escaped) for cells to share.
  Text store(std::string_view text);

  /// Puts the cell at (row, column), 0-based sheet coordinates. `number`
  /// marks values that align right. An empty text is a missing cell; a
  /// second cell at the same place is ignored.
  void add(uint32_t row, uint32_t column, Text text, bool number);

  /// Makes room for `cells` more cells and `text_bytes` more stored text.
  void reserve(size_t cells, size_t text_bytes);

  /// Appends the table (layout above) to `out` and returns the number of
  /// data rows (the row of names not counted). Throws ReaderError when the
  /// table would take more than `max_bytes`.
  size_t render(std::string& out, size_t max_bytes = kMaxRenderBytes);

 private:
  struct Cell {
    uint32_t row;
    uint32_t column;
    Text text;
    bool number;
  };

  std::string_view view(Text text) const { return {pool_.data() + text.offset, text.size}; }

  std::string pool_;
  std::vector<Cell> cells_;
  bool sorted_ = true;
};

/// The columns `text` (UTF-8) takes in a fixed-width display: East Asian
/// wide and full-width characters count 2, combining marks and zero-width
/// characters 0, everything else 1 (a byte that is not UTF-8 counts 1).
size_t display_width(std::string_view text);

}  // namespace qelo
