// Iconv: an owned iconv (glibc) converter from one charset to another.
//
//   Iconv cd("UTF-8", "GBK");
//   if (!cd.ok()) ...;                      // a charset iconv does not know
//   std::string out;
//   if (!cd.convert(bytes, out, false, &at)) ...;   // errno EILSEQ / EINVAL at byte `at`
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

class Iconv {
 public:
  /// A converter from `from` to `to`; ok() is false when iconv knows
  /// either not.
  Iconv(const std::string& to, const std::string& from);
  ~Iconv();
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  /// Converts all of `in`, appending to `out`, and returns true. On a
  /// sequence that does not convert: with `replace`, appends U+FFFD (the
  /// output must be UTF-8), skips one byte and goes on; otherwise returns
  /// false with errno set by iconv (EILSEQ for an invalid sequence, EINVAL
  /// for one cut short at the end) and, when `failed_at` is given, the
  /// offset in `in` of the sequence there. Requires ok().
  bool convert(std::string_view in, std::string& out, bool replace, size_t* failed_at = nullptr);

 private:
  iconv_t cd_;
};

}  // namespace qelo
