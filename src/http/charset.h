// Turning the bytes of an HTTP body into UTF-8 text.
//
// Conversions go through iconv (glibc); detection uses uchardet, opened at
// run time on first use (libuchardet.so.0). Byte sequences that do not
// decode become U+FFFD, one per offending byte.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qelo::http {

/// A charset that is unknown, or a detection that could not run.
class CharsetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The charset a Content-Type header declares: its "charset" parameter
/// (quotes removed); for a "text/..." type without one, "ISO-8859-1"; else
/// nothing. No header declares nothing.
std::optional<std::string> declared_charset(const std::optional<std::string>& content_type);

/// Decodes `bytes` from `charset` into UTF-8, undecodable sequences as
/// U+FFFD. Throws CharsetError when iconv does not know the charset.
std::string decode_lossy(std::string_view bytes, const std::string& charset);

/// Encodes the UTF-8 `text` into `charset`; nothing when a character has no
/// form there or the charset is unknown.
std::optional<std::string> encode_strict(std::string_view text, const std::string& charset);

/// The charset uchardet finds for `bytes` ("UTF-8", "GB18030", ...), ""
/// when it finds none. Throws CharsetError when uchardet cannot be loaded.
std::string detect_charset(std::string_view bytes);

/// The text of a page body after the declared charset `declared`:
/// with a declared charset, decoded with it (U+FFFD for bad sequences),
/// encoded back with it and decoded strictly as UTF-8; when there is none,
/// or a step fails, decoded with the detected charset (UTF-8 when detection
/// finds none), U+FFFD for bad sequences. Throws CharsetError when
/// detection cannot run or names a charset iconv does not know.
std::string page_text(std::string_view body, const std::optional<std::string>& declared);

}  // namespace qelo::http
