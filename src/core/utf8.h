// UTF-8 encoding, strict decoding of single code points, and checks and
// repairs of whole texts.
//
// Header-only, so that the document reader module can use it without
// linking the core library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qelo {

/// Appends `c` as UTF-8; surrogates and values above U+10FFFF become
/// U+FFFD, the replacement character.
inline void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// Decodes the UTF-8 sequence at `text[i]` and advances `i` past it. An
/// invalid sequence (a stray or missing continuation byte, an overlong form,
/// a surrogate, a value above U+10FFFF) gives -1 and advances `i` by one
/// byte.
inline long decode_utf8(std::string_view text, size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t len;
  long cp;
  if (c < 0x80) {
    ++i;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + len > text.size()) {
    ++i;
    return -1;
  }
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

/// `bytes` as valid UTF-8: every byte where no valid sequence starts (see
/// decode_utf8) becomes U+FFFD; valid text comes back unchanged.
inline std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t start = i;
    long cp = decode_utf8(bytes, i);
    if (cp < 0) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(bytes.data() + start, i - start);
    }
  }
  return out;
}

/// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF, no truncated sequence at the end.
inline bool is_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    // Skip ASCII sixteen bytes at a time.
    while (end - p >= 16) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + 8, 8);
      if ((a | b) & 0x8080808080808080ULL) break;
      p += 16;
    }
    if (p == end) break;
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const size_t left = static_cast<size_t>(end - p);
    if ((c & 0xF0) == 0xE0) {  // three bytes: most CJK text
      if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      const unsigned cp = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6);
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;  // overlong, surrogate
      p += 3;
    } else if ((c & 0xE0) == 0xC0) {
      if (c < 0xC2 || left < 2 || (p[1] & 0xC0) != 0x80) return false;  // C0, C1: overlong
      p += 2;
    } else if ((c & 0xF8) == 0xF0) {
      if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
        return false;
      }
      const unsigned cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12);
      if (cp < 0x10000 || cp > 0x10FFFF) return false;
      p += 4;
    } else {
      return false;  // a continuation byte, or 0xF8 and above
    }
  }
  return true;
}

/// The start of the character that holds byte `i` (< text.size()) of UTF-8
/// `text`: `i` moved back over continuation bytes, never before 0. Where a
/// text is cut at `i`, cutting there instead splits no character.
inline size_t utf8_char_start(std::string_view text, size_t i) {
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

/// The number of characters (code points) of UTF-8 `text`: the bytes that
/// are not continuation bytes.
inline size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace qelo
