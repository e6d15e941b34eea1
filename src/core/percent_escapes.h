// Percent-escapes (%XX) as URLs and package part names write them: decoding
// and encoding.
//
// Header-only, so that the document reader module can use it without
// linking the core library.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

/// The value of one hex digit, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `text` with each %XX (two hex digits) replaced by the byte it names;
/// a "%" without two hex digits after it stays, "+" stays "+". The result
/// is bytes: it need not be valid UTF-8.
inline std::string percent_decoded_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// `text` with every byte escaped as %XX (upper-case hex) except ASCII
/// letters, digits, "-._~" and the bytes of `also_kept`; with
/// `space_as_plus` a blank becomes "+" (the form encoding of queries).
inline std::string percent_encoded(std::string_view text, std::string_view also_kept = {},
                                   bool space_as_plus = false) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || also_kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == ' ' && space_as_plus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace qelo
