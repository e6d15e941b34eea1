// Fuzz target: values from a tool call written into a D-Bus message. The
// first line is the D-Bus type, the rest a JSON value; whatever they are,
// append() either writes the value or refuses it with InvalidArgument, and
// never lets libdbus abort. What was written reads back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/tool_error.h"
#include "dbus/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  std::string_view type = input.substr(0, cut);
  qelo::Json value = qelo::Json::parse(input.substr(cut + 1), nullptr, false);
  if (value.is_discarded()) return 0;

  qelo::dbus::Message call =
      qelo::dbus::Message::method_call("org.qelo.Fuzz", "/org/qelo/Fuzz", "org.qelo.Fuzz", "Take");
  bool written = false;
  try {
    call.append(type, value);
    written = true;
  } catch (const qelo::InvalidArgument&) {
  }
  try {
    call.append_variant(type, value);
  } catch (const qelo::InvalidArgument&) {
  }
  if (written) {
    call.args();
    call.reply_value();
    call.inner_type(0);
  }
  return 0;
}
