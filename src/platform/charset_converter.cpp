/*
 * Wraps a glibc iconv descriptor; convert() drains iconv into an 8192-byte buffer, appending each
 * batch to out.
 */
#include "platform/charset_converter.h"

#include <cerrno>

#include "core/utf8.h"

namespace qelo {

Iconv::Iconv(const std::string& to, const std::string& from)
    : cd_(::iconv_open(to.c_str(), from.c_str())) {}

Iconv::~Iconv() {
  if (ok()) ::iconv_close(cd_);
}

bool Iconv::convert(std::string_view in, std::string& out, bool replace, size_t* failed_at) {
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[8192];
  for (;;) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = ::iconv(cd_, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
    // Saved before append, which may allocate and change errno.
    const int err = errno;
    out.append(buffer, sizeof buffer - dst_left);
    if (r != static_cast<size_t>(-1)) {
      if (src_left == 0) {
        // Flush any shift state.
        dst = buffer;
        dst_left = sizeof buffer;
        ::iconv(cd_, nullptr, nullptr, &dst, &dst_left);
        out.append(buffer, sizeof buffer - dst_left);
        return true;
      }
      continue;
    }
    // The buffer filled; its bytes are already appended, so the loop retries with a fresh buffer.
    if (err == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut short at the end.
    if (!replace) {
      if (failed_at) *failed_at = in.size() - src_left;
      errno = err;
      return false;
    }
    append_utf8(out, 0xFFFD);
    // One byte per failure, so a sequence of two bytes cut short at the end gives two U+FFFD over
    // two passes.
    ++src;
    --src_left;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (src_left == 0) return true;
  }
}

}  // namespace qelo
