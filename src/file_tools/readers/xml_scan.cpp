/*
 * Scans XML as a stream of start tags, end tags and text, either from a buffer in memory or from a
 * ZipEntry read through a window that grows as needed. next() calls scan() repeatedly: scan yields
 * a token, skips a comment, processing instruction or declaration, or asks for more bytes, which
 * refill() supplies by moving the unfinished bytes to the front of the window and reading after
 * them. Names, texts and raw attributes are views into the window, so they hold only until the
 * next call. Attributes are parsed only when attribute() is asked, and entity references are
 * decoded only by append_text. Errors throw ReaderError with the byte offset in the part.
 */
#include "file_tools/readers/xml_scan.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"
#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

// The four whitespace characters of XML.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Drops a namespace prefix: "r:id" gives "id", so lookups ignore prefixes.
std::string_view local_part(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

/// Decodes the reference at the start of `text` ("&amp;..."); returns its
/// length, or 0 when it is no reference we know.
size_t decode_reference(std::string& out, std::string_view text) {
  size_t semi = text.find(';');
  // A known reference is at most 12 bytes up to its ';', which also caps the digits of a numeric
  // one.
  if (semi == std::string_view::npos || semi > 12) return 0;
  std::string_view body = text.substr(1, semi - 1);
  if (body == "amp")
    out += '&';
  else if (body == "lt")
    out += '<';
  else if (body == "gt")
    out += '>';
  else if (body == "quot")
    out += '"';
  else if (body == "apos")
    out += '\'';
  else if (body.size() >= 2 && body[0] == '#') {
    // Only a lower-case 'x' marks hex; "&#x41;" and "&#65;" both give "A".
    bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    unsigned long value = 0;
    for (char d : digits) {
      int v = d >= '0' && d <= '9'          ? d - '0'
              : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
              : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                            : -1;
      if (v < 0) return 0;
      value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    }
    // Code point 0 and values past Unicode's range become U+FFFD.
    append_utf8(out, value == 0 || value > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(value));
  } else {
    return 0;
  }
  return semi + 1;
}

}  // namespace

void append_unescaped(std::string& out, std::string_view raw) {
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    out.append(raw.data(), amp == std::string_view::npos ? raw.size() : amp);
    if (amp == std::string_view::npos) return;
    raw.remove_prefix(amp);
    // A reference that is not recognised is kept as a literal '&', so "a & b" comes out unchanged.
    size_t used = decode_reference(out, raw);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    raw.remove_prefix(used);
  }
}

// All bytes are present, so at_end_ is true and refill never reads.
XmlScanner::XmlScanner(std::string_view xml, std::string part)
    : data_(xml.data()), size_(xml.size()), at_end_(true), part_(std::move(part)) {}

// The window holds at least 16 bytes, so every read has room.
XmlScanner::XmlScanner(ZipEntry& entry, std::string part, size_t window)
    : entry_(&entry),
      window_(std::max<size_t>(window, 16)),
      data_(window_.data()),
      size_(0),
      at_end_(false),
      part_(std::move(part)) {}

void XmlScanner::malformed() const {
  // consumed_ + pos_ is the offset in the whole part, not in the window.
  throw ReaderError("part '" + part_ + "' is not well-formed XML (near byte " +
                    std::to_string(consumed_ + pos_) + ")");
}

bool XmlScanner::refill() {
  if (at_end_) return false;
  // Keep the unfinished token at the front and fill the rest; a token
  // larger than the window doubles it.
  size_t keep = size_ - pos_;
  if (pos_ > 0 && keep > 0) std::memmove(window_.data(), window_.data() + pos_, keep);
  consumed_ += pos_;
  pos_ = 0;
  // When the unfinished token fills the whole window, the window's capacity doubles before the
  // next read.
  if (keep == window_.capacity()) {
    window_.set_size(keep);
    window_.grow(window_.capacity() * 2);
  }
  size_t got = entry_->read(window_.data() + keep, window_.capacity() - keep);
  // A read of 0 bytes still returns true, so scan runs once more with at_end_ set and can hand out
  // text that ends the data without a '<'.
  if (got == 0) at_end_ = true;
  size_ = keep + got;
  window_.set_size(size_);
  // Growing may move the buffer, so data_ is taken again.
  data_ = window_.data();
  return true;
}

// Walks the raw attributes on each call and returns the raw value, with entity references left as
// written; for ` r="A1" t="s"`, asking for "t" skips r and returns "s", and an absent name gives
// an empty view.
std::string_view XmlScanner::attribute(std::string_view local) const {
  std::string_view rest = attributes_raw_;
  for (;;) {
    size_t name_start = 0;
    while (name_start < rest.size() && is_space(rest[name_start])) ++name_start;
    if (name_start == rest.size()) return {};
    size_t eq = rest.find('=', name_start);
    if (eq == std::string_view::npos) malformed();
    std::string_view name = rest.substr(name_start, eq - name_start);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    size_t open = eq + 1;
    while (open < rest.size() && is_space(rest[open])) ++open;
    // A value must be quoted; either quote works and the same one closes it.
    if (open >= rest.size() || (rest[open] != '"' && rest[open] != '\'')) malformed();
    size_t close = rest.find(rest[open], open + 1);
    if (close == std::string_view::npos) malformed();
    if (local_part(name) == local) return rest.substr(open + 1, close - open - 1);
    rest.remove_prefix(close + 1);
  }
}

void XmlScanner::append_text(std::string& out) const {
  // CDATA text is copied as is; other text has its references decoded.
  if (cdata_) {
    out += text_;
  } else {
    append_unescaped(out, text_);
  }
}

XmlScanner::Token XmlScanner::next() {
  for (;;) {
    Token token;
    Step step = scan(token);
    if (step == Step::Token) return token;
    // Skipped markup loops at once; More reads further, and only when no bytes are left does the
    // scan end.
    if (step == Step::More && !refill()) {
      if (pos_ < size_) malformed();  // markup cut off by the end
      return Token::Done;
    }
  }
}

namespace {

// Searches the whole buffered data from `from`, returning npos when `what` is not there.
size_t find_in(const char* data, size_t size, size_t from, std::string_view what) {
  return std::string_view(data, size).find(what, from);
}

}  // namespace

XmlScanner::Step XmlScanner::scan(Token& token) {
  constexpr size_t npos = std::string_view::npos;
  // No bytes left in the window: more are needed.
  if (pos_ >= size_) return Step::More;
  if (data_[pos_] != '<') {
    const void* lt = std::memchr(data_ + pos_, '<', size_ - pos_);
    // Text is handed out whole, so that no escape is cut in two.
    if (!lt && !at_end_) return Step::More;
    size_t end = lt ? static_cast<const char*>(lt) - data_ : size_;
    text_ = std::string_view(data_ + pos_, end - pos_);
    cdata_ = false;
    pos_ = end;
    token = Token::Text;
    return Step::Token;
  }
  std::string_view rest(data_ + pos_, size_ - pos_);
  // Nine bytes, the length of "<![CDATA[", let each prefix test below see the whole prefix.
  if (rest.size() < 9 && !at_end_) return Step::More;  // room to tell the kinds apart
  if (rest.substr(0, 4) == "<!--") {
    // An unfinished comment asks for more bytes; the search then starts again from the comment's
    // start.
    size_t end = find_in(data_, size_, pos_ + 4, "-->");
    if (end == npos) return Step::More;
    pos_ = end + 3;
    return Step::Skipped;
  }
  if (rest.substr(0, 9) == "<![CDATA[") {
    size_t end = find_in(data_, size_, pos_ + 9, "]]>");
    if (end == npos) return Step::More;
    // The text between "<![CDATA[" and "]]>" is one Text token, copied without decoding by
    // append_text.
    text_ = std::string_view(data_ + pos_ + 9, end - pos_ - 9);
    cdata_ = true;
    pos_ = end + 3;
    token = Token::Text;
    return Step::Token;
  }
  if (rest.substr(0, 2) == "<?") {
    size_t end = find_in(data_, size_, pos_ + 2, "?>");
    if (end == npos) return Step::More;
    pos_ = end + 2;
    return Step::Skipped;
  }
  if (rest.substr(0, 2) == "<!") {
    // A document type declaration, possibly with an internal subset.
    size_t close = find_in(data_, size_, pos_, ">");
    if (close == npos) return Step::More;
    // Only a "[" before the first ">" opens an internal subset; looking no
    // further keeps a run of declarations linear.
    size_t open = std::string_view(data_ + pos_, close - pos_).find('[');
    if (open != npos) {
      open += pos_;
      // With a subset, the declaration ends at the first ">" after its first "]".
      size_t bracket = find_in(data_, size_, open, "]");
      close = bracket == npos ? npos : find_in(data_, size_, bracket, ">");
      if (close == npos) return Step::More;
    }
    pos_ = close + 1;
    return Step::Skipped;
  }
  if (rest.substr(0, 2) == "</") {
    size_t close = find_in(data_, size_, pos_, ">");
    if (close == npos) return Step::More;
    // An end tag's name is trimmed of trailing spaces and loses its prefix, so "</x:c >" gives
    // "c".
    std::string_view name(data_ + pos_ + 2, close - pos_ - 2);
    while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
    name_ = local_part(name);
    pos_ = close + 1;
    token = Token::End;
    return Step::Token;
  }
  Step step = read_start_tag();
  if (step == Step::Token) token = Token::Start;
  return step;
}

XmlScanner::Step XmlScanner::read_start_tag() {
  // Finds the tag's end (quotes respected); attributes are parsed only
  // when asked for, since most tags' attributes are never looked at.
  const char* xml = data_;
  size_t p = pos_ + 1;
  size_t start = p;
  while (p < size_ && !is_space(xml[p]) && xml[p] != '/' && xml[p] != '>') ++p;
  if (p >= size_) return Step::More;
  // A '<' followed directly by a space, '/' or '>' has no name.
  if (p == start) malformed();
  size_t name_end = p;
  // One pass to the closing ">": a quoted value is skipped whole, so a ">"
  // inside it does not end the tag. Every byte is looked at once, however
  // many attributes the tag has.
  for (;;) {
    if (p >= size_) return Step::More;
    char c = xml[p];
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(xml + p + 1, c, size_ - (p + 1));
      if (!close) return Step::More;
      p = static_cast<size_t>(static_cast<const char*>(close) - xml) + 1;
      continue;
    }
    ++p;
  }
  name_ = local_part(std::string_view(xml + start, name_end - start));
  // For "<c r=\"A1\"/>" the byte before '>' is '/', so the tag is self-closing and its attributes
  // are ` r="A1"` without the '/'.
  self_closing_ = p > name_end && xml[p - 1] == '/';
  attributes_raw_ = std::string_view(xml + name_end, p - name_end - (self_closing_ ? 1 : 0));
  // The scan resumes after the tag's '>'.
  pos_ = p + 1;
  return Step::Token;
}

}  // namespace qelo
