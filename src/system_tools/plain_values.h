// Reading the plain values that desktop services answer and that the
// assistant passes, where an operation needs a text, a real or a whole
// number.
//
// Services may answer a number as a number or as its text; arguments come
// unconverted from the tool call. These readers accept what the service
// contract allows and answer nothing (or raise TypeMismatch) for the rest,
// so that an operation never guesses. Booleans are never numbers here.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json_fwd.h"

namespace qelo {

/// The text of a reply that the contract says is a text: a string as it is,
/// an empty reply (null) as "". Anything else raises TypeMismatch naming
/// `what` ("Primary").
std::string reply_text(const Json& reply, const char* what);

/// A JSON text that a service answered does not parse.
class NotJson : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Parses the JSON text of a reply (a text, see reply_text); NotJson
/// "{what} is not JSON: {reason} at byte {n}" when it does not parse.
Json parse_json_reply(const Json& reply, const char* what);

/// A JSON number (not a boolean) as a double; nothing otherwise.
std::optional<double> number_value(const Json& value);

/// A value that reads as a real: a JSON number, or a text holding a decimal
/// real ("12.75", " 9 ", "1e1"; blanks around it allowed, the decimal point
/// whatever the locale). NaN, booleans and everything else read as nothing.
std::optional<double> real_value(const Json& value);

/// A value that reads as a whole number: an integer, a real with a whole
/// value (2.0), or a text holding a decimal integer ("2", " 3 ").
std::optional<long long> integer_value(const Json& value);

/// The choice that an argument such as a theme or a mode names: a JSON
/// number (not a boolean) whose value is one of 0 .. count-1, a real with a
/// whole value included (1.0 is 1). Nothing for any other value.
std::optional<int> choice_value(const Json& value, int count);

}  // namespace qelo
