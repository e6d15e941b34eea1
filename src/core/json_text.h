// JSON text forms and number texts.
//
// One writer, two layouts and two character modes:
//   Compact  - one line, members separated by ", ", key and value by ": ";
//   Indented - two blanks per level, "," at line ends, ": " after keys,
//              no final line break; empty containers stay "[]" / "{}".
//   AsIs     - non-ASCII characters written as UTF-8;
//   Escaped  - non-ASCII written as lower-case \u escapes, characters above
//              U+FFFF as a surrogate pair, so the text is pure ASCII.
// Member order is insertion order (ordered_json). Bytes that are not valid
// UTF-8 are written as U+FFFD.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_fwd.h"

namespace qelo {

enum class JsonLayout { Compact, Indented };
enum class JsonChars { AsIs, Escaped };

std::string to_json_text(const Json& value, JsonLayout layout = JsonLayout::Compact,
                         JsonChars chars = JsonChars::AsIs);

/// Receives the text of write_json piece by piece.
using JsonSink = std::function<void(std::string_view)>;

/// Writes `value` like to_json_text, handing the text to `sink` in pieces
/// of some tens of KiB instead of building it whole.
void write_json(const Json& value, JsonLayout layout, JsonChars chars, const JsonSink& sink);

/// Appends `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text, JsonChars chars);

/// The bytes append_json_string writes for `text` with JsonChars::AsIs,
/// quotes not counted (escapes counted; a byte that is not UTF-8 as the
/// three of U+FFFD).
size_t json_string_size(std::string_view text);

/// The shortest text that reads back to `value`, always with a fractional
/// part or an exponent: 16.0, 15.6, 0.5, 1e+16, 1e-05, 2400.0.
std::string real_text(double value);

/// A JSON number as it came: an integer as a whole number, a real as a real.
/// Any other value is written in its compact JSON form.
std::string number_text(const Json& value);

/// Text of an argument value inside a message or log line: a string as
/// itself, anything else in its compact JSON form; `null` reads "None",
/// booleans "True"/"False".
std::string value_text(const Json& value);

/// The JSON type name of a value ("string", "number", "boolean", ...).
const char* json_type_name(const Json& value);

}  // namespace qelo
