#include "file_tools/readers/xls_sheet.h"

#include <freexl.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "file_tools/readers/cell_format.h"
#include "file_tools/readers/compound_file.h"
#include "file_tools/readers/little_endian.h"
#include "file_tools/readers/reader_control.h"
#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

// Record types of the BIFF8 workbook stream.
enum : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kFormat = 0x041E,
  kBof = 0x0809,
};

double f64(std::string_view d, size_t at) {
  uint64_t bits = static_cast<uint64_t>(le32(d, at)) | static_cast<uint64_t>(le32(d, at + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

[[noreturn]] void damaged(const std::string& what) {
  throw ReaderError("damaged workbook (" + what + ")");
}

/// An RK number: a 30-bit integer or the high 30 bits of a double,
/// possibly times 100.
double rk_value(uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 1) ? value / 100 : value;
}

const char* error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERROR!";
  }
}

/// Reads the data of one record and the CONTINUE records after it as one
/// stream. Strings cut by a record boundary go on after a new option byte.
class Pieces {
 public:
  explicit Pieces(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}

  bool at_end() {
    skip_empty();
    return piece_ >= pieces_.size();
  }
  uint8_t byte() {
    skip_empty();
    if (piece_ >= pieces_.size()) damaged("record too short");
    return static_cast<uint8_t>(pieces_[piece_][pos_++]);
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
  void skip(uint64_t count) {
    while (count > 0) {
      skip_empty();
      if (piece_ >= pieces_.size()) damaged("record too short");
      uint64_t step = std::min<uint64_t>(count, pieces_[piece_].size() - pos_);
      pos_ += static_cast<size_t>(step);
      count -= step;
    }
  }

  /// An XLUnicodeString body after its character count: option byte,
  /// optional run and extension sizes, the characters, then what follows
  /// them (formatting runs, phonetic data), which is skipped.
  void string(uint32_t count, std::string& out) {
    uint8_t options = byte();
    uint16_t runs = (options & 0x08) ? u16() : 0;
    uint32_t extension = (options & 0x04) ? u32() : 0;
    bool wide = options & 0x01;
    uint16_t pending_high = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (piece_ < pieces_.size() && pos_ == pieces_[piece_].size()) {
        // The characters go on in the next record, after a new option byte.
        ++piece_;
        pos_ = 0;
        wide = byte() & 0x01;
      }
      uint32_t c = wide ? u16() : byte();
      if (c >= 0xD800 && c <= 0xDBFF) {
        pending_high = static_cast<uint16_t>(c);
        continue;
      }
      if (c >= 0xDC00 && c <= 0xDFFF && pending_high) {
        c = 0x10000 + ((pending_high - 0xD800) << 10) + (c - 0xDC00);
      } else if (pending_high || (c >= 0xDC00 && c <= 0xDFFF)) {
        if (pending_high) append_utf8(out, 0xFFFD);
        if (c >= 0xDC00 && c <= 0xDFFF) c = 0xFFFD;
      }
      pending_high = 0;
      append_utf8(out, c);
    }
    if (pending_high) append_utf8(out, 0xFFFD);
    skip(uint64_t{runs} * 4 + extension);
  }

 private:
  void skip_empty() {
    while (piece_ < pieces_.size() && pos_ == pieces_[piece_].size()) {
      ++piece_;
      pos_ = 0;
    }
  }

  std::vector<std::string_view> pieces_;
  size_t piece_ = 0;
  size_t pos_ = 0;
};

/// The records of a BIFF stream from `offset` on.
class Records {
 public:
  Records(std::string_view stream, size_t offset) : stream_(stream), pos_(offset) {}

  /// Moves to the next record; false at the end of the stream.
  bool next() {
    if (pos_ + 4 > stream_.size()) return false;
    type_ = le16(stream_, pos_);
    size_t size = le16(stream_, pos_ + 2);
    if (pos_ + 4 + size > stream_.size()) damaged("record cut off");
    data_ = stream_.substr(pos_ + 4, size);
    pos_ += 4 + size;
    return true;
  }
  uint16_t type() const { return type_; }
  std::string_view data() const { return data_; }
  void need(size_t size) const {
    if (data_.size() < size) damaged("record too short");
  }

  /// This record's data and that of the CONTINUE records after it.
  Pieces with_continues() {
    std::vector<std::string_view> pieces = {data_};
    while (pos_ + 4 <= stream_.size() && le16(stream_, pos_) == kContinue) {
      next();
      pieces.push_back(data_);
    }
    return Pieces(std::move(pieces));
  }

 private:
  std::string_view stream_;
  size_t pos_;
  uint16_t type_ = 0;
  std::string_view data_;
};

struct Globals {
  bool date1904 = false;
  std::vector<uint16_t> xf_formats;                   // number format id by XF index
  std::unordered_map<uint16_t, std::string> formats;  // custom format codes
  std::vector<SheetTable::Text> strings;              // shared strings
  int64_t sheet_offset = -1;                          // first worksheet's BOF
};

Globals read_globals(std::string_view stream, SheetTable& table) {
  Globals g;
  Records records(stream, 0);
  std::string text;
  while (records.next() && records.type() != kEof) {
    std::string_view d = records.data();
    switch (records.type()) {
      case kFilePass: throw ReaderError("the workbook is protected by a password");
      case kDateMode:
        records.need(2);
        g.date1904 = le16(d, 0) == 1;
        break;
      case kXf:
        records.need(4);
        g.xf_formats.push_back(le16(d, 2));
        break;
      case kFormat: {
        records.need(4);
        Pieces p = records.with_continues();
        uint16_t id = p.u16();
        text.clear();
        p.string(p.u16(), text);
        g.formats[id] = text;
        break;
      }
      case kBoundSheet:
        records.need(6);
        if (g.sheet_offset < 0 && static_cast<uint8_t>(d[5]) == 0) g.sheet_offset = le32(d, 0);
        break;
      case kSst: {
        records.need(8);
        Pieces p = records.with_continues();
        p.skip(4);
        uint32_t unique = p.u32();
        g.strings.reserve(std::min<size_t>(unique, stream.size() / 3));
        for (uint32_t i = 0; i < unique && !p.at_end(); ++i) {
          text.clear();
          p.string(p.u16(), text);
          g.strings.push_back(table.store(text));
        }
        break;
      }
      default: break;
    }
  }
  return g;
}

class SheetReader {
 public:
  SheetReader(const Globals& globals, SheetTable& table) : g_(globals), table_(table) {
    true_ = table_.store("True");
    false_ = table_.store("False");
  }

  void read(std::string_view stream) {
    if (g_.sheet_offset < 0 || static_cast<size_t>(g_.sheet_offset) >= stream.size()) {
      throw ReaderError("the workbook has no worksheet");
    }
    Records records(stream, static_cast<size_t>(g_.sheet_offset));
    if (!records.next() || records.type() != kBof) damaged("worksheet without its start");
    bool string_pending = false;
    uint16_t pending_row = 0, pending_column = 0;
    size_t steps = 0;
    while (records.next() && records.type() != kEof) {
      if ((++steps & kCancelCheckSteps) == 0) throw_if_reader_cancelled();
      std::string_view d = records.data();
      uint16_t type = records.type();
      if (type == kString && string_pending) {
        Pieces p = records.with_continues();
        text_.clear();
        p.string(p.u16(), text_);
        table_.add(pending_row, pending_column, table_.store(text_), false);
        string_pending = false;
        continue;
      }
      switch (type) {
        case kLabelSst: {
          records.need(10);
          uint32_t index = le32(d, 6);
          if (index >= g_.strings.size()) {
            damaged("shared string " + std::to_string(index) + " of " +
                    std::to_string(g_.strings.size()));
          }
          table_.add(le16(d, 0), le16(d, 2), g_.strings[index], false);
          break;
        }
        case kLabel:
        case kRString: {
          records.need(9);
          Pieces p = records.with_continues();
          p.skip(6);
          text_.clear();
          p.string(p.u16(), text_);
          table_.add(le16(d, 0), le16(d, 2), table_.store(text_), false);
          break;
        }
        case kNumber:
          records.need(14);
          number(le16(d, 0), le16(d, 2), le16(d, 4), f64(d, 6));
          break;
        case kRk:
          records.need(10);
          number(le16(d, 0), le16(d, 2), le16(d, 4), rk_value(le32(d, 6)));
          break;
        case kMulRk: {
          records.need(6);
          uint16_t row = le16(d, 0), column = le16(d, 2);
          for (size_t at = 4; at + 6 <= d.size() - 2; at += 6, ++column) {
            number(row, column, le16(d, at), rk_value(le32(d, at + 2)));
          }
          break;
        }
        case kBoolErr:
          records.need(8);
          special(le16(d, 0), le16(d, 2), static_cast<uint8_t>(d[7]) ? 2 : 1,
                  static_cast<uint8_t>(d[6]));
          break;
        case kFormula:
          records.need(14);
          if (le16(d, 12) != 0xFFFF) {
            number(le16(d, 0), le16(d, 2), le16(d, 4), f64(d, 6));
          } else if (d[6] == 0) {  // a text, in the STRING record that follows
            string_pending = true;
            pending_row = le16(d, 0);
            pending_column = le16(d, 2);
          } else if (d[6] == 1 || d[6] == 2) {
            special(le16(d, 0), le16(d, 2), static_cast<uint8_t>(d[6]), static_cast<uint8_t>(d[8]));
          }
          break;
        default: break;
      }
    }
  }

 private:
  void number(uint16_t row, uint16_t column, uint16_t xf, double value) {
    NumberKind kind = kind_of(xf);
    text_.clear();
    if (kind != NumberKind::Plain && append_date_text(text_, value, kind, g_.date1904)) {
      table_.add(row, column, table_.store(text_), false);
    } else {
      table_.add(row, column, table_.store(cell_number_text(value)), true);
    }
  }

  /// A boolean (kind 1) or an error value (kind 2).
  void special(uint16_t row, uint16_t column, uint8_t kind, uint8_t value) {
    if (kind == 1) {
      table_.add(row, column, value ? true_ : false_, false);
    } else {
      table_.add(row, column, table_.store(error_text(value)), false);
    }
  }

  NumberKind kind_of(uint16_t xf) {
    if (xf >= g_.xf_formats.size()) return NumberKind::Plain;
    if (kinds_.empty()) {
      for (uint16_t id : g_.xf_formats) {
        auto custom = g_.formats.find(id);
        kinds_.push_back(number_format_kind(id, custom == g_.formats.end() ? "" : custom->second));
      }
    }
    return kinds_[xf];
  }

  const Globals& g_;
  SheetTable& table_;
  SheetTable::Text true_, false_;
  std::vector<NumberKind> kinds_;
  std::string text_;
};

// --- Excel 2 to 95 workbooks, through FreeXL.

std::string freexl_failure(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "cannot open the file";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "not a legacy Excel workbook (no compound document header)";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the document holds no Excel workbook";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return "the workbook has no worksheet";
    case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's code page is not supported";
    case FREEXL_CRAFTED_FILE: return "severely damaged workbook (possibly crafted)";
    default: return "damaged workbook (legacy Excel reader error " + std::to_string(code) + ")";
  }
}

void check(int code) {
  if (code != FREEXL_OK) throw ReaderError(freexl_failure(code));
}

class FreexlBook {
 public:
  explicit FreexlBook(const std::string& path) {
    int code = freexl_open(path.c_str(), &handle_);
    if (code != FREEXL_OK) {
      // The library wants its handle closed even when opening failed.
      if (handle_) freexl_close(handle_);
      check(code);
    }
  }
  ~FreexlBook() { freexl_close(handle_); }
  FreexlBook(const FreexlBook&) = delete;
  FreexlBook& operator=(const FreexlBook&) = delete;
  const void* get() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

void read_with_freexl(const std::string& path, SheetTable& table) {
  FreexlBook book(path);
  unsigned int info = 0;
  check(freexl_get_info(book.get(), FREEXL_BIFF_PASSWORD, &info));
  if (info == FREEXL_BIFF_OBFUSCATED) throw ReaderError("the workbook is protected by a password");
  check(freexl_get_info(book.get(), FREEXL_BIFF_SHEET_COUNT, &info));
  if (info == 0) throw ReaderError("the workbook has no worksheet");
  check(freexl_select_active_worksheet(book.get(), 0));
  unsigned int rows = 0;
  unsigned short columns = 0;
  check(freexl_worksheet_dimensions(book.get(), &rows, &columns));
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue value;
      check(freexl_get_cell_value(book.get(), r, c, &value));
      switch (value.type) {
        case FREEXL_CELL_INT:
          table.add(r, c, table.store(std::to_string(value.value.int_value)), true);
          break;
        case FREEXL_CELL_DOUBLE:
          table.add(r, c, table.store(cell_number_text(value.value.double_value)), true);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: table.add(r, c, table.store(value.value.text_value), false); break;
        default: break;
      }
    }
  }
}

}  // namespace

void read_xls_sheet(std::string_view data, const std::string& path, SheetTable& table) {
  CompoundFile file(data);
  if (!file.has_stream("Workbook")) {
    if (file.has_stream("Book")) return read_with_freexl(path, table);  // Excel 5 and 95
    throw ReaderError("the document holds no Excel workbook");
  }
  Bytes storage;
  std::string_view s = file.read_stream("Workbook", storage);
  if (s.size() < 8 || le16(s, 0) != kBof) throw ReaderError("the document holds no Excel workbook");
  if (le16(s, 4) != 0x0600) return read_with_freexl(path, table);  // not BIFF8
  // A cell record takes at least 14 bytes; texts are shorter than the stream.
  table.reserve(s.size() / 14, s.size());
  Globals globals = read_globals(s, table);
  SheetReader(globals, table).read(s);
}

}  // namespace qelo
