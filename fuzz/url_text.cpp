// Fuzz target: the texts a URL is cut into. The input is split at its
// first line feed into a base address and a reference (a link on a page, a
// download address).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/percent_escapes.h"
#include "core/tool_error.h"
#include "core/url_reference.h"
#include "web_tools/download_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\n');
  std::string_view base =
      cut == std::string_view::npos ? "https://ex.org/a/b" : input.substr(0, cut);
  std::string_view reference = cut == std::string_view::npos ? input : input.substr(cut + 1);

  std::string resolved = qelo::resolve_url_reference(base, reference);
  // A resolved reference has the base's scheme, or is the reference itself.
  if (qelo::has_url_scheme(base) && !qelo::has_url_scheme(reference) &&
      resolved.compare(0, base.find(':') + 1, base.substr(0, base.find(':') + 1)) != 0) {
    __builtin_trap();
  }
  try {
    std::string name = qelo::url_file_name(reference);
    qelo::numbered_name(qelo::join_folder(std::string(base), name), size);
  } catch (const qelo::InvalidArgument&) {
  }
  qelo::percent_decoded_bytes(reference);
  return 0;
}
