#include "http/charset.h"

#include "core/ascii.h"
#include "core/utf8.h"
#include "http/uchardet_api.h"
#include "platform/charset_converter.h"

namespace qelo::http {

std::optional<std::string> declared_charset(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::string_view value = *content_type;
  size_t semi = value.find(';');
  std::string media = lower_ascii(trim_ascii(value.substr(0, semi)));
  while (semi != std::string_view::npos) {
    value.remove_prefix(semi + 1);
    semi = value.find(';');
    std::string_view param = trim_ascii(value.substr(0, semi));
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (lower_ascii(trim_ascii(param.substr(0, eq))) != "charset") continue;
    std::string_view charset = trim_ascii(param.substr(eq + 1));
    while (!charset.empty() && (charset.front() == '"' || charset.front() == '\'')) {
      charset.remove_prefix(1);
    }
    while (!charset.empty() && (charset.back() == '"' || charset.back() == '\'')) {
      charset.remove_suffix(1);
    }
    return std::string(charset);
  }
  if (media.rfind("text/", 0) == 0 || media == "text") return std::string("ISO-8859-1");
  return std::nullopt;
}

std::string decode_lossy(std::string_view bytes, const std::string& charset) {
  Iconv cd("UTF-8", charset);
  if (!cd.ok()) throw CharsetError("unknown charset: '" + charset + "'");
  std::string out;
  out.reserve(bytes.size());
  cd.convert(bytes, out, true);
  return out;
}

std::optional<std::string> encode_strict(std::string_view text, const std::string& charset) {
  Iconv cd(charset, "UTF-8");
  if (!cd.ok()) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  if (!cd.convert(text, out, false)) return std::nullopt;
  return out;
}

std::string detect_charset(std::string_view bytes) {
  const UchardetApi& api = uchardet();
  uchardet_t detector = api.uchardet_new();
  if (!detector) throw CharsetError("cannot start charset detection");
  std::string found;
  if (api.uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
    api.uchardet_data_end(detector);
    const char* name = api.uchardet_get_charset(detector);
    if (name) found = name;
  }
  api.uchardet_delete(detector);
  return found;
}

std::string page_text(std::string_view body, const std::optional<std::string>& declared) {
  if (declared && !declared->empty()) {
    try {
      std::string text = decode_lossy(body, *declared);
      std::optional<std::string> again = encode_strict(text, *declared);
      if (again && is_utf8(*again)) return std::move(*again);
    } catch (const CharsetError&) {
      // An unknown declared charset: detection decides.
    }
  }
  std::string detected = detect_charset(body);
  if (detected.empty() || lower_ascii(detected) == "utf-8") return to_valid_utf8(body);
  return decode_lossy(body, detected);
}

}  // namespace qelo::http
