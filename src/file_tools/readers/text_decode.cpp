#include "file_tools/readers/text_decode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "file_tools/readers/reader_error.h"
#include "platform/charset_converter.h"

namespace qelo {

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
  if (!cd.ok()) throw ReaderError("no converter from GBK to UTF-8");
  // Every GBK character becomes at most 3 bytes of UTF-8 for 2 bytes in.
  std::string utf8;
  utf8.reserve(bytes.size() / 2 * 3 + 4);
  size_t offset = 0;
  if (!cd.convert(bytes, utf8, false, &offset)) {
    if (errno == EINVAL) gbk_failure(bytes, offset, "incomplete multibyte sequence");
    if (errno == EILSEQ) gbk_failure(bytes, offset, "illegal multibyte sequence");
    throw ReaderError(std::string("GBK conversion failed: ") + std::strerror(errno));
  }
  append_normalized(utf8, out);
}

}  // namespace qelo
