/*
 * Reads the first worksheet of an XLSX package into a SheetTable. read_xlsx_sheet runs four steps
 * in a fixed order: find_parts takes the workbook part, its date system and the part names of the
 * first worksheet, the shared strings and the styles from the workbook's relationships;
 * read_style_kinds maps each style index to a NumberKind; read_shared_strings stores every shared
 * text in the table; then SheetReader streams the worksheet with XmlScanner. The first two lists
 * must exist before the reader starts, since it holds references to them and looks cells up by
 * index. SheetReader keeps the current cell's row, column, type, style and value in members
 * between its start and end tags and adds the cell in finish_cell.
 */
#include "file_tools/readers/xlsx_sheet.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "file_tools/readers/cell_format.h"
#include "file_tools/readers/ooxml_package.h"
#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/xml_scan.h"

namespace qelo {
namespace {

// Excel's limits; references beyond them are damage, not data.
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxColumns = 16384;

/// Decodes the "_xHHHH_" escapes that spreadsheet strings use for
/// characters XML cannot carry ("_x000D_" is a carriage return).
void decode_ooxml_escapes(std::string& text) {
  // Returns without copying when no escape can be present, which is the usual case.
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape takes exactly seven bytes, '_', 'x', four hex digits and '_', so the closing '_'
    // must exist at i + 6.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, value, 16);
      if (ec == std::errc() && end == text.data() + i + 6) {
        append_utf8(out, value);
        // Together with the loop's ++i this steps past all seven bytes, e.g. "x_x000D_y" becomes
        // "x", a carriage return, then "y".
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  text.swap(out);
}

template <class Int>
bool parse_number(std::string_view text, Int& value) {
  // The whole text must be the number: an empty text, trailing bytes or a value out of range for
  // Int make it fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// from_chars accepts neither a leading '+' nor spaces, so both are stripped first; after trimming,
// the rest must parse completely.
bool parse_double(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

struct Workbook {
  std::string sheet;           ///< part name of the first worksheet
  std::string shared_strings;  ///< part name, or ""
  std::string styles;          ///< part name, or ""
  // True when workbookPr's date1904 is "1" or "true"; serial numbers then count from 1904.
  bool date1904 = false;
};

Workbook find_parts(ZipPackage& package) {
  std::string main = main_document_part(package);
  XmlPart part;
  load_xml_part(package, main, part);
  pugi::xml_node root = part.doc.document_element();
  if (local_name(root.name()) != "workbook") throw ReaderError("'" + main + "' is not a workbook");

  Workbook book;
  std::string_view date1904 = child_named(root, "workbookPr").attribute("date1904").value();
  // Any other value, or no attribute, keeps the 1900 date system.
  book.date1904 = date1904 == "1" || date1904 == "true";
  std::vector<Relationship> rels = read_relationships(package, main);
  book.shared_strings = target_of_type(rels, "sharedStrings");
  book.styles = target_of_type(rels, "styles");
  pugi::xml_node sheets = child_named(root, "sheets");
  // Sheets are tried in workbook order and the loop ends at the first one whose relationship has
  // type "worksheet", so chart sheets listed before it are passed over.
  for (pugi::xml_node sheet = sheets.first_child(); sheet && book.sheet.empty();
       sheet = sheet.next_sibling()) {
    if (sheet.type() != pugi::node_element || local_name(sheet.name()) != "sheet") continue;
    std::string_view id = relationship_id(sheet);
    for (const Relationship& rel : rels) {
      // The sheet's relationship id is matched against the workbook's relationships to find the
      // part name.
      if (rel.id == id && rel.type == "worksheet") book.sheet = rel.target;
    }
  }
  if (book.sheet.empty()) throw ReaderError("the workbook has no worksheet");
  return book;
}

/// Number kinds of the cell formats (cellXfs), by style index.
std::vector<NumberKind> read_style_kinds(ZipPackage& package, const std::string& name) {
  std::vector<NumberKind> kinds;
  // Without a styles part the list stays empty and every cell's number is treated as Plain by
  // finish_cell.
  if (name.empty() || !package.contains(name)) return kinds;
  XmlPart part;
  load_xml_part(package, name, part);
  pugi::xml_node root = part.doc.document_element();
  std::unordered_map<int, NumberKind> custom;
  for (pugi::xml_node fmt : child_named(root, "numFmts").children()) {
    int id = fmt.attribute("numFmtId").as_int(-1);
    // Custom formats are keyed by their numFmtId; a later entry with the same id replaces an
    // earlier one.
    custom[id] = number_format_kind(id, fmt.attribute("formatCode").value());
  }
  for (pugi::xml_node xf : child_named(root, "cellXfs").children()) {
    if (xf.type() != pugi::node_element) continue;
    // A cell format without numFmtId uses format 0; the vector's position is the style index that
    // cells give in their "s" attribute.
    int id = xf.attribute("numFmtId").as_int(0);
    auto found = custom.find(id);
    // A built-in format has no code in the file, so it is classified by id alone; in the tests,
    // style 1 (id 14) and style 2 (custom id 164) both show dates.
    kinds.push_back(found != custom.end() ? found->second : number_format_kind(id, {}));
  }
  return kinds;
}

/// Collects the text of the "t" elements under the current element (an
/// "si" or an "is") until its end tag, leaving out phonetic runs (rPh).
void collect_string(XmlScanner& xml, std::string_view end_name, std::string& out) {
  int phonetic = 0;
  bool in_text = false;
  for (;;) {
    switch (xml.next()) {
      case XmlScanner::Token::Start:
        // An empty element adds no text and has no end tag, so it must not set in_text or the
        // phonetic count.
        if (xml.self_closing()) break;
        // The counter allows nested rPh elements; texts are only taken while it is zero.
        if (xml.name() == "rPh") ++phonetic;
        if (xml.name() == "t" && phonetic == 0) in_text = true;
        break;
      case XmlScanner::Token::End:
        if (xml.name() == "rPh" && phonetic > 0) --phonetic;
        if (xml.name() == "t") in_text = false;
        // Escapes are decoded once, over all the text collected into `out`.
        if (xml.name() == end_name) {
          decode_ooxml_escapes(out);
          return;
        }
        break;
      case XmlScanner::Token::Text:
        if (in_text) xml.append_text(out);
        break;
      // Input that ends before the end tag leaves the text as collected, without decoding.
      case XmlScanner::Token::Done: return;
    }
  }
}

std::vector<SheetTable::Text> read_shared_strings(ZipPackage& package, const std::string& name,
                                                  SheetTable& table) {
  std::vector<SheetTable::Text> strings;
  if (name.empty() || !package.contains(name)) return strings;
  ZipEntry entry = package.open(name);
  table.reserve(0, entry.declared_size());  // the texts are shorter than their XML
  XmlScanner xml(entry, name);
  std::string text;
  for (XmlScanner::Token token; (token = xml.next()) != XmlScanner::Token::Done;) {
    // Only "si" start tags matter; each one yields exactly one entry, so entry i answers shared
    // string index i.
    if (token != XmlScanner::Token::Start || xml.name() != "si") continue;
    text.clear();
    // An empty "<si/>" still stores an empty text, which keeps the later indices in line.
    if (!xml.self_closing()) collect_string(xml, "si", text);
    strings.push_back(table.store(text));
  }
  return strings;
}

/// Column index (0-based) of a cell reference such as "AB12"; -1 without letters.
int64_t reference_column(std::string_view ref) {
  int64_t column = 0;
  size_t i = 0;
  // At most four letters are read: the smallest four-letter column, AAAA, is already past
  // kMaxColumns, so a longer run is rejected as well and the sum cannot grow large.
  for (; i < ref.size() && i < 4; ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
  }
  // For "AB12": A gives 1, then 1 * 26 + 2 = 28, returned as 27.
  return i == 0 ? -1 : column - 1;
}

class SheetReader {
 public:
  SheetReader(SheetTable& table, const std::vector<SheetTable::Text>& strings,
              const std::vector<NumberKind>& kinds, bool date1904)
      : table_(table), strings_(strings), kinds_(kinds), date1904_(date1904) {
    // The boolean texts are stored once and shared by every boolean cell.
    true_ = table_.store("True");
    false_ = table_.store("False");
  }

  void read(ZipPackage& package, const std::string& name) {
    ZipEntry entry = package.open(name);
    XmlScanner xml(entry, name);
    bool in_data = false;
    size_t steps = 0;
    for (XmlScanner::Token token; (token = xml.next()) != XmlScanner::Token::Done;) {
      // Polls throw_if_reader_cancelled every time the step count's bits under kCancelCheckSteps
      // are all zero, instead of after every token.
      if ((++steps & kCancelCheckSteps) == 0) throw_if_reader_cancelled();
      if (token == XmlScanner::Token::End) {
        // Nothing after the cell data is scanned.
        if (xml.name() == "sheetData") return;
        // A self-closing cell has already cleared in_cell_, so only cells with an end tag are
        // finished here.
        if (xml.name() == "c" && in_cell_) finish_cell();
        if (xml.name() == "v") in_value_ = false;
        continue;
      }
      if (token == XmlScanner::Token::Text) {
        if (in_value_) xml.append_text(value_);
        continue;
      }
      std::string_view tag = xml.name();
      if (tag == "dimension") {
        reserve(xml.attribute("ref"), entry.declared_size());
      } else if (tag == "sheetData") {
        // An empty "<sheetData/>" leaves in_data false, so no row or cell is read.
        in_data = !xml.self_closing();
      } else if (!in_data) {
        // Start tags outside the cell data, other than dimension, are ignored.
        continue;
      } else if (tag == "row") {
        start_row(xml.attribute("r"));
      } else if (tag == "c") {
        start_cell(xml);
        // A self-closing cell carries no value; it adds nothing to the table but still moves
        // next_column_ on.
        if (xml.self_closing()) in_cell_ = false;
      } else if (tag == "v" && in_cell_) {
        in_value_ = !xml.self_closing();
      } else if (tag == "is" && in_cell_ && !xml.self_closing()) {
        // collect_string consumes the inline string up to "</is>", appending its text to value_.
        collect_string(xml, "is", value_);
      }
    }
  }

 private:
  /// Makes room for the cells that the sheet's dimension ("A1:H100001")
  /// announces, within what its XML can hold.
  void reserve(std::string_view ref, size_t xml_size) {
    size_t colon = ref.find(':');
    if (colon == std::string_view::npos) return;
    // Splits a corner such as "H100001" into column 7 and row 100001; the row is the text from the
    // first digit on.
    auto corner = [](std::string_view cell, int64_t& row, int64_t& column) {
      column = reference_column(cell);
      size_t digits = cell.find_first_of("0123456789");
      row = 0;
      return column >= 0 && digits != std::string_view::npos &&
             parse_number(cell.substr(digits), row);
    };
    int64_t r1, c1, r2, c2;
    // A one-cell dimension ("A1") or an unreadable corner reserves nothing.
    if (!corner(ref.substr(0, colon), r1, c1) || !corner(ref.substr(colon + 1), r2, c2)) return;
    // Corners in the wrong order reserve nothing.
    if (r2 < r1 || c2 < c1) return;
    // A cell takes at least 16 bytes of XML ("<c><v>1</v></c>" and its row).
    size_t cells =
        std::min<uint64_t>(static_cast<uint64_t>(r2 - r1 + 1) * (c2 - c1 + 1), xml_size / 16);
    // For "A1:H100001" the range has 100001 * 8 = 800008 cells, capped by the XML size divided by
    // 16; the count and eight times it are passed to reserve.
    table_.reserve(cells, cells * 8);
  }

  [[noreturn]] void damaged(const std::string& what) const {
    throw ReaderError("damaged worksheet: " + what);
  }

  void start_row(std::string_view r) {
    uint32_t number = 0;
    if (r.empty()) {
      // row_ starts at UINT32_MAX, so for a first unnumbered row the unsigned sum wraps to 1.
      number = row_ + 2;  // the row after the previous one, 1-based
    } else if (!parse_number(r, number) || number == 0 || number > kMaxRows) {
      damaged("row number '" + std::string(r) + "'");
    }
    // Needed for unnumbered rows: after row 1048576 the next one would be 1048577.
    if (number > kMaxRows) damaged("more than " + std::to_string(kMaxRows) + " rows");
    row_ = number - 1;
    next_column_ = 0;
  }

  void start_cell(const XmlScanner& xml) {
    std::string_view ref = xml.attribute("r");
    // A cell without a reference takes the column after the previous cell in the row, counting
    // from 0 at each row start.
    int64_t column = ref.empty() ? next_column_ : reference_column(ref);
    // "XFD" is the last column (16383); "XFE" gives 16384 and is refused.
    if (column < 0 || column >= kMaxColumns) damaged("cell reference '" + std::string(ref) + "'");
    column_ = static_cast<uint32_t>(column);
    next_column_ = column_ + 1;
    type_ = xml.attribute("t");
    style_ = 0;
    std::string_view s = xml.attribute("s");
    // An unreadable style index falls back to style 0.
    if (!s.empty() && !parse_number(s, style_)) style_ = 0;
    value_.clear();
    in_cell_ = true;
    in_value_ = false;
  }

  void finish_cell() {
    // A string index that is empty is taken as a cell without value and adds nothing.
    in_cell_ = in_value_ = false;
    if (type_ == "s") {
      size_t index = 0;
      if (!parse_number(value_, index)) {
        if (value_.empty()) return;
        damaged("shared string index '" + value_ + "'");
      }
      if (index >= strings_.size()) {
        damaged("shared string " + std::to_string(index) + " of " +
                std::to_string(strings_.size()));
      }
      table_.add(row_, column_, strings_[index], false);
    } else if (type_ == "b") {
      if (value_.empty()) return;
      // "0" is False; any other non-empty value is True.
      table_.add(row_, column_, value_ == "0" ? false_ : true_, false);
    } else if (type_ == "inlineStr" || type_ == "str" || type_ == "e") {
      decode_ooxml_escapes(value_);
      table_.add(row_, column_, table_.store(value_), false);
    } else if (type_ == "d") {
      // An ISO 8601 date text: shown like the dates of serial numbers.
      std::string text = value_.substr(0, 19);
      // "2024-01-31T08:30:00.000" is cut to 19 bytes and becomes "2024-01-31 08:30:00"; a value of
      // midnight, "2023-12-01T00:00:00", becomes "2023-12-01".
      if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
      if (text.size() == 19 && text.compare(10, 9, " 00:00:00") == 0) text.resize(10);
      table_.add(row_, column_, table_.store(text), false);
    } else {
      double number;
      if (!parse_double(value_, number)) {
        // A value that is no number is kept as text; a cell without value, such as a formula with
        // no cached result, adds nothing.
        if (!value_.empty()) table_.add(row_, column_, table_.store(value_), false);
        return;
      }
      // A style index past the cellXfs list counts as Plain.
      NumberKind kind = style_ < kinds_.size() ? kinds_[style_] : NumberKind::Plain;
      text_.clear();
      // With date1904 set, style 1 turns 0 into "1904-01-01"; when append_date_text fails, the
      // number is added as a number instead.
      if (kind != NumberKind::Plain && append_date_text(text_, number, kind, date1904_)) {
        table_.add(row_, column_, table_.store(text_), false);
      } else {
        // Only this branch adds a cell with true as the last argument.
        table_.add(row_, column_, table_.store(cell_number_text(number)), true);
      }
    }
  }

  SheetTable& table_;
  // These refer to read_xlsx_sheet's locals, which live until the read ends.
  const std::vector<SheetTable::Text>& strings_;
  const std::vector<NumberKind>& kinds_;
  bool date1904_;
  SheetTable::Text true_, false_;

  uint32_t row_ = UINT32_MAX;  // so that a first row without a number is row 0
  // Column of a cell without a reference; reset to 0 by each row.
  int64_t next_column_ = 0;
  uint32_t column_ = 0;
  // Kept as the cell's end is reached only after later tokens.
  std::string type_;  // copied: the scanner's views end at its next token
  size_t style_ = 0;
  bool in_cell_ = false;
  bool in_value_ = false;
  // Text of the cell's "v" element, or of its inline string, gathered across text tokens.
  std::string value_;
  // Reused for each date text, so its buffer is allocated once.
  std::string text_;
};

}  // namespace

void read_xlsx_sheet(std::string_view data, SheetTable& table) {
  ZipPackage package(data);
  Workbook book = find_parts(package);
  std::vector<NumberKind> kinds = read_style_kinds(package, book.styles);
  // Shared strings are stored before the sheet is scanned, because cells only give their index.
  std::vector<SheetTable::Text> strings = read_shared_strings(package, book.shared_strings, table);
  // The reader is a temporary that lives until read returns, within the lifetime of `strings` and
  // `kinds`.
  SheetReader(table, strings, kinds, book.date1904).read(package, book.sheet);
}

}  // namespace qelo
