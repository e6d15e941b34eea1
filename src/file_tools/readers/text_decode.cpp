#include "file_tools/readers/text_decode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "file_tools/readers/reader_error.h"

namespace qelo {

bool is_utf8(std::string_view bytes) {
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

void append_normalized(std::string_view text, std::string& out) {
  size_t from = 0;
  while (from < text.size()) {
    // Copy the run up to the next carriage return, then one line feed.
    const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
    size_t stop = cr ? static_cast<const char*>(cr) - text.data() : text.size();
    out.append(text.data() + from, stop - from);
    if (!cr) break;
    out += '\n';
    from = stop + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
}

bool decode_utf8_in_place(std::string& text, size_t from) {
  if (!is_utf8(std::string_view(text).substr(from))) return false;
  // Move each run between carriage returns down over the bytes dropped.
  char* data = text.data();
  auto* cr = static_cast<char*>(std::memchr(data + from, '\r', text.size() - from));
  if (!cr) return true;
  size_t out = static_cast<size_t>(cr - data);
  size_t in = out;
  while (in < text.size()) {
    auto* next = static_cast<char*>(std::memchr(data + in, '\r', text.size() - in));
    size_t stop = next ? static_cast<size_t>(next - data) : text.size();
    if (stop > in && out != in) std::memmove(data + out, data + in, stop - in);
    out += stop - in;
    if (!next) break;
    data[out++] = '\n';
    in = stop + 1;
    if (in < text.size() && data[in] == '\n') ++in;
  }
  text.resize(out);
  return true;
}

namespace {

[[noreturn]] void gbk_failure(std::string_view bytes, size_t offset, const char* reason) {
  char text[128];
  std::snprintf(text, sizeof text, "'gbk' codec can't decode byte 0x%02x in position %zu: %s",
                static_cast<unsigned char>(bytes[offset]), offset, reason);
  throw ReaderError(text);
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw ReaderError(std::string("no converter from ") + from + " to " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

void append_gbk_text(std::string_view bytes, std::string& out) {
  // glibc's GBK agrees with Python's codec on every pair, but takes the
  // lone byte 0x80 as the euro sign (as code page 936 does); refuse it
  // first. Walking character by character keeps trail bytes out of this test.
  for (size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
    } else if (c == 0x80 || c == 0xFF) {
      gbk_failure(bytes, i, "illegal multibyte sequence");
    } else {
      i += 2;
    }
  }

  Iconv cd("UTF-8", "GBK");
  // Every GBK character becomes at most 3 bytes of UTF-8 for 2 bytes in.
  std::string utf8(bytes.size() / 2 * 3 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* to = utf8.data();
  size_t to_left = utf8.size();
  if (iconv(cd.get(), &in, &in_left, &to, &to_left) == static_cast<size_t>(-1)) {
    size_t offset = bytes.size() - in_left;
    if (errno == EINVAL) gbk_failure(bytes, offset, "incomplete multibyte sequence");
    if (errno == EILSEQ) gbk_failure(bytes, offset, "illegal multibyte sequence");
    throw ReaderError(std::string("GBK conversion failed: ") + std::strerror(errno));
  }
  utf8.resize(utf8.size() - to_left);
  append_normalized(utf8, out);
}

}  // namespace qelo
