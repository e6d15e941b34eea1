#include "file_tools/readers/text_table.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

struct WidthRange {
  char32_t first;
  char32_t last;
  unsigned char width;
};

// Characters that do not print one column: combining marks and zero-width
// characters (0), East Asian wide and full-width characters (2), after
// Unicode's EastAsianWidth (W, F) and general categories Mn, Me, Cf.
// Ambiguous-width characters count as narrow. Sorted, not overlapping.
constexpr WidthRange kWidths[] = {
    {0x0300, 0x036F, 0},   {0x0483, 0x0489, 0},   {0x0591, 0x05BD, 0},   {0x05BF, 0x05BF, 0},
    {0x05C1, 0x05C2, 0},   {0x05C4, 0x05C5, 0},   {0x05C7, 0x05C7, 0},   {0x0610, 0x061A, 0},
    {0x064B, 0x065F, 0},   {0x0670, 0x0670, 0},   {0x06D6, 0x06DC, 0},   {0x06DF, 0x06E4, 0},
    {0x06E7, 0x06E8, 0},   {0x06EA, 0x06ED, 0},   {0x0E31, 0x0E31, 0},   {0x0E34, 0x0E3A, 0},
    {0x0E47, 0x0E4E, 0},   {0x1100, 0x115F, 2},   {0x1AB0, 0x1AFF, 0},   {0x1DC0, 0x1DFF, 0},
    {0x200B, 0x200F, 0},   {0x202A, 0x202E, 0},   {0x2060, 0x2064, 0},   {0x20D0, 0x20FF, 0},
    {0x231A, 0x231B, 2},   {0x2329, 0x232A, 2},   {0x23E9, 0x23EC, 2},   {0x23F0, 0x23F0, 2},
    {0x23F3, 0x23F3, 2},   {0x25FD, 0x25FE, 2},   {0x2614, 0x2615, 2},   {0x2648, 0x2653, 2},
    {0x267F, 0x267F, 2},   {0x2693, 0x2693, 2},   {0x26A1, 0x26A1, 2},   {0x26AA, 0x26AB, 2},
    {0x26BD, 0x26BE, 2},   {0x26C4, 0x26C5, 2},   {0x26CE, 0x26CE, 2},   {0x26D4, 0x26D4, 2},
    {0x26EA, 0x26EA, 2},   {0x26F2, 0x26F3, 2},   {0x26F5, 0x26F5, 2},   {0x26FA, 0x26FA, 2},
    {0x26FD, 0x26FD, 2},   {0x2705, 0x2705, 2},   {0x270A, 0x270B, 2},   {0x2728, 0x2728, 2},
    {0x274C, 0x274C, 2},   {0x274E, 0x274E, 2},   {0x2753, 0x2755, 2},   {0x2757, 0x2757, 2},
    {0x2795, 0x2797, 2},   {0x27B0, 0x27B0, 2},   {0x27BF, 0x27BF, 2},   {0x2B1B, 0x2B1C, 2},
    {0x2B50, 0x2B50, 2},   {0x2B55, 0x2B55, 2},   {0x2E80, 0x3029, 2},   {0x302A, 0x302D, 0},
    {0x302E, 0x303E, 2},   {0x3041, 0x3098, 2},   {0x3099, 0x309A, 0},   {0x309B, 0x33FF, 2},
    {0x3400, 0x4DBF, 2},   {0x4E00, 0x9FFF, 2},   {0xA000, 0xA4CF, 2},   {0xA960, 0xA97F, 2},
    {0xAC00, 0xD7A3, 2},   {0xF900, 0xFAFF, 2},   {0xFE00, 0xFE0F, 0},   {0xFE10, 0xFE19, 2},
    {0xFE20, 0xFE2F, 0},   {0xFE30, 0xFE6F, 2},   {0xFEFF, 0xFEFF, 0},   {0xFF00, 0xFF60, 2},
    {0xFFE0, 0xFFE6, 2},   {0x16FE0, 0x16FE4, 2}, {0x17000, 0x18CFF, 2}, {0x1B000, 0x1B2FF, 2},
    {0x1F004, 0x1F004, 2}, {0x1F0CF, 0x1F0CF, 2}, {0x1F18E, 0x1F18E, 2}, {0x1F191, 0x1F19A, 2},
    {0x1F200, 0x1F202, 2}, {0x1F210, 0x1F23B, 2}, {0x1F240, 0x1F248, 2}, {0x1F250, 0x1F251, 2},
    {0x1F260, 0x1F265, 2}, {0x1F300, 0x1F320, 2}, {0x1F32D, 0x1F335, 2}, {0x1F337, 0x1F37C, 2},
    {0x1F37E, 0x1F393, 2}, {0x1F3A0, 0x1F3CA, 2}, {0x1F3CF, 0x1F3D3, 2}, {0x1F3E0, 0x1F3F0, 2},
    {0x1F3F4, 0x1F3F4, 2}, {0x1F3F8, 0x1F43E, 2}, {0x1F440, 0x1F440, 2}, {0x1F442, 0x1F4FC, 2},
    {0x1F4FF, 0x1F53D, 2}, {0x1F54B, 0x1F54E, 2}, {0x1F550, 0x1F567, 2}, {0x1F57A, 0x1F57A, 2},
    {0x1F595, 0x1F596, 2}, {0x1F5A4, 0x1F5A4, 2}, {0x1F5FB, 0x1F64F, 2}, {0x1F680, 0x1F6C5, 2},
    {0x1F6CC, 0x1F6CC, 2}, {0x1F6D0, 0x1F6D2, 2}, {0x1F6D5, 0x1F6D7, 2}, {0x1F6DC, 0x1F6DF, 2},
    {0x1F6EB, 0x1F6EC, 2}, {0x1F6F4, 0x1F6FC, 2}, {0x1F7E0, 0x1F7EB, 2}, {0x1F7F0, 0x1F7F0, 2},
    {0x1F90C, 0x1F93A, 2}, {0x1F93C, 0x1F945, 2}, {0x1F947, 0x1F9FF, 2}, {0x1FA70, 0x1FAFF, 2},
    {0x20000, 0x2FFFD, 2}, {0x30000, 0x3FFFD, 2}, {0xE0001, 0xE007F, 0}, {0xE0100, 0xE01EF, 0},
};

// Far more columns than either spreadsheet format allows (16384).
constexpr size_t kMaxColumns = size_t{1} << 20;

unsigned char char_width(char32_t c) {
  if (c < 0x300) return 1;
  const WidthRange* end = std::end(kWidths);
  const WidthRange* it =
      std::upper_bound(std::begin(kWidths), end, c,
                       [](char32_t value, const WidthRange& r) { return value < r.first; });
  if (it == std::begin(kWidths)) return 1;
  --it;
  return c <= it->last ? it->width : 1;
}

void append_spaces(std::string& out, size_t count) { out.append(count, ' '); }

size_t digits(size_t value) {
  size_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

}  // namespace

size_t display_width(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  size_t width = 0;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++width;
      ++p;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || static_cast<size_t>(end - p) < len) {
      ++width;
      ++p;
      continue;
    }
    char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool valid = true;
    for (size_t i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!valid) {
      ++width;
      ++p;
      continue;
    }
    width += char_width(cp);
    p += len;
  }
  return width;
}

SheetTable::Text SheetTable::store(std::string_view text) {
  Text stored;
  stored.offset = static_cast<uint32_t>(pool_.size());
  size_t start = pool_.size();
  for (size_t i = 0; i < text.size();) {
    // Copy the longest run without control characters in one go.
    size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) >= 0x20 &&
           text[run] != 0x7F) {
      ++run;
    }
    pool_.append(text.data() + i, run - i);
    if (run == text.size()) break;
    char c = text[run];
    if (c == '\n') {
      pool_ += "\\n";
    } else if (c == '\r') {
      pool_ += "\\r";
    } else if (c == '\t') {
      pool_ += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      pool_ += escape;
    }
    i = run + 1;
  }
  if (pool_.size() > UINT32_MAX) throw ReaderError("the sheet holds more than 4 GiB of text");
  stored.size = static_cast<uint32_t>(pool_.size() - start);
  stored.width = static_cast<uint32_t>(display_width(view(stored)));
  return stored;
}

void SheetTable::add(uint32_t row, uint32_t column, Text text, bool number) {
  if (text.size == 0) return;
  if (!cells_.empty()) {
    const Cell& last = cells_.back();
    if (row < last.row || (row == last.row && column <= last.column)) sorted_ = false;
  }
  cells_.push_back(Cell{row, column, text, number});
}

void SheetTable::reserve(size_t cells, size_t text_bytes) {
  cells_.reserve(cells_.size() + cells);
  pool_.reserve(pool_.size() + text_bytes);
}

size_t SheetTable::render(std::string& out, size_t max_bytes) {
  if (cells_.empty()) return 0;
  if (!sorted_) {
    // Writers store rows and cells in order; keep the first of duplicates.
    std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    cells_.erase(std::unique(cells_.begin(), cells_.end(),
                             [](const Cell& a, const Cell& b) {
                               return a.row == b.row && a.column == b.column;
                             }),
                 cells_.end());
    sorted_ = true;
  }

  const uint32_t header_row = cells_.front().row;
  const size_t data_rows = cells_.back().row - header_row;
  uint32_t first_column = UINT32_MAX, last_column = 0;
  for (const Cell& cell : cells_) {
    first_column = std::min(first_column, cell.column);
    last_column = std::max(last_column, cell.column);
  }
  const size_t columns = size_t{last_column} - first_column + 1;
  // Each column prints at least three characters on the line of names.
  if (columns > std::min<size_t>(max_bytes / 3, kMaxColumns)) {
    throw ReaderError("the sheet has too many columns to render");
  }

  // One pass over the cells: names, widths, alignment, and the bytes that
  // widths do not tell (multi-byte characters; the unpadded last column).
  std::vector<std::string> names(columns);
  std::vector<size_t> widths(columns, 0);
  std::vector<size_t> filled(columns, 0);
  std::vector<char> numeric(columns, 1);
  for (const Cell& cell : cells_) {
    size_t c = cell.column - first_column;
    if (cell.row == header_row) {
      names[c] = view(cell.text);
    } else {
      widths[c] = std::max<size_t>(widths[c], cell.text.width);
      ++filled[c];
      if (!cell.number) numeric[c] = 0;
    }
  }
  const size_t last = columns - 1;
  const bool last_unpadded = !numeric[last];
  uint64_t extra = 0;
  for (const Cell& cell : cells_) {
    if (last_unpadded && cell.column == last_column) {
      extra += cell.text.size;
    } else {
      extra += cell.text.size - std::min(cell.text.size, cell.text.width);
    }
  }
  const size_t index_width = digits(data_rows == 0 ? 0 : data_rows - 1);
  uint64_t line = index_width + 1;  // the index, the line break
  for (size_t c = 0; c < columns; ++c) {
    if (names[c].empty()) names[c] = "Unnamed: " + std::to_string(c);
    widths[c] = std::max(widths[c], display_width(names[c]));
    if (filled[c] < data_rows) widths[c] = std::max<size_t>(widths[c], 3);
    line += 2 + (c == last && last_unpadded ? 0 : widths[c]);
    if (line > max_bytes) break;
  }
  if (last_unpadded) extra += names[last].size() + 3 * (data_rows - filled[last]);
  const uint64_t lines = data_rows + 1;
  if (line > max_bytes || extra > max_bytes || line > (max_bytes - extra) / lines) {
    // Saturating: the true size may not even fit 64 bits.
    uint64_t total = line > UINT64_MAX / lines ? UINT64_MAX : line * lines;
    total = total > UINT64_MAX - extra ? UINT64_MAX : total + extra;
    throw ReaderError("the sheet renders to " +
                      (total == UINT64_MAX ? std::string("too many") : std::to_string(total)) +
                      " bytes of text, more than the limit of " + std::to_string(max_bytes) +
                      " bytes");
  }

  // A little room beyond the table for what the caller adds after it.
  out.reserve(out.size() + static_cast<size_t>(line * lines + extra) + 64);
  auto put = [&](std::string_view text, size_t width, size_t c) {
    out += "  ";
    size_t pad = widths[c] - std::min(widths[c], width);
    if (numeric[c]) {
      append_spaces(out, pad);
      out += text;
    } else {
      out += text;
      if (c != last) append_spaces(out, pad);
    }
  };

  append_spaces(out, index_width);
  for (size_t c = 0; c < columns; ++c) put(names[c], display_width(names[c]), c);

  size_t next = 0;
  while (next < cells_.size() && cells_[next].row == header_row) ++next;
  char number[24];
  for (size_t r = 0; r < data_rows; ++r) {
    const uint32_t row = header_row + 1 + static_cast<uint32_t>(r);
    out += '\n';
    int n = std::snprintf(number, sizeof number, "%zu", r);
    append_spaces(out, index_width - static_cast<size_t>(n));
    out.append(number, static_cast<size_t>(n));
    for (size_t c = 0; c < columns; ++c) {
      if (next < cells_.size() && cells_[next].row == row &&
          cells_[next].column == first_column + c) {
        put(view(cells_[next].text), cells_[next].text.width, c);
        ++next;
      } else {
        put("NaN", 3, c);
      }
    }
  }
  return data_rows;
}

}  // namespace qelo
