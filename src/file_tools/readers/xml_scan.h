// A forward-only scanner over XML text.
//
// For parts too large to hold as a tree, or even whole (a worksheet of a
// hundred thousand rows): it hands out start tags, end tags and text one
// at a time, reading its input piecewise from a ZipEntry when given one,
// without checking that tags nest. Comments, processing instructions and a
// document type declaration are skipped (nothing is expanded from them);
// CDATA sections come out as text. Markup that ends before it is closed
// throws ReaderError.
//
// The views it hands out (names, attribute values) stay valid only until
// the next call of next().
#pragma once

#include <string>
#include <string_view>

#include "file_tools/readers/zip_package.h"

namespace qelo {

/// Deepest nesting of elements the readers follow. Office parts nest a few
/// dozen levels; a part nested deeper is refused rather than tracked, so
/// that no walk keeps millions of open elements.
constexpr size_t kMaxXmlDepth = 4096;

class XmlScanner {
 public:
  enum class Token { Start, End, Text, Done };

  /// Scans `xml`, which must outlive the scanner; `part` names it in
  /// failure messages.
  XmlScanner(std::string_view xml, std::string part);
  /// Scans the entry as it is inflated, holding only a window of it
  /// (`window` bytes, more when one token is larger).
  XmlScanner(ZipEntry& entry, std::string part, size_t window = size_t{1} << 20);

  Token next();

  /// Local name of the current start or end tag ("c" for "x:c").
  std::string_view name() const { return name_; }
  /// True for a start tag written "<x/>", which no end tag follows.
  bool self_closing() const { return self_closing_; }
  /// Raw value of the current start tag's attribute with local name
  /// `local` (escapes not decoded), or "" when absent. Throws ReaderError
  /// when the tag's attributes are malformed.
  std::string_view attribute(std::string_view local) const;
  /// Appends the current text, escapes decoded (CDATA taken as it is).
  void append_text(std::string& out) const;

 private:
  enum class Step { Token, Skipped, More };
  Step scan(Token& token);
  Step read_start_tag();
  bool refill();
  [[noreturn]] void malformed() const;

  ZipEntry* entry_ = nullptr;
  Bytes window_;      // owned input window when reading an entry
  const char* data_;  // the input seen so far (or all of it)
  size_t size_;
  size_t pos_ = 0;
  size_t consumed_ = 0;  // bytes dropped from the window before data_
  bool at_end_;

  std::string part_;
  std::string_view name_;
  std::string_view text_;
  bool cdata_ = false;
  bool self_closing_ = false;
  std::string_view attributes_raw_;  // between the tag's name and its end
};

/// Appends `raw` with XML escapes decoded: the five predefined entities
/// and character references. Anything else after "&" stays as written.
void append_unescaped(std::string& out, std::string_view raw);

}  // namespace qelo
