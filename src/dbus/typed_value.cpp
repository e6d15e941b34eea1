/*
 * Checks plain JSON values against D-Bus type signatures before they go out, splits a signature
 * into its single complete types, picks a type for an untyped value, and parses dict keys, which
 * JSON holds as text, back into their key type. check_value() walks the signature recursively:
 * basic codes by JSON kind and integer range, 'v' by the signature variant_signature() infers,
 * dicts through split_signature() and dict_key_value(), arrays element by element, structs member
 * by member. UTF-8, object path and signature checks go through the libdbus() table. Check
 * failures come back as text; convert_plain_value() throws InvalidArgument instead.
 */
#include "dbus/typed_value.h"

#include <dbus/dbus.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/tool_error.h"
#include "dbus/libdbus.h"

namespace qelo::dbus {
namespace {

/// How much of a value a failure message quotes.
constexpr size_t kQuotedValueChars = 80;

// Cuts a long value's JSON text to its first 80 characters plus "...", so a failure message stays
// short whatever was passed.
std::string quoted(const Json& value) {
  std::string text = to_json_text(value);
  if (text.size() > kQuotedValueChars) text = text.substr(0, kQuotedValueChars) + "...";
  return text;
}

std::string cannot_send(const Json& value, std::string_view type) {
  return "cannot send " + quoted(value) + " as D-Bus type '" + std::string(type) + "'";
}

struct IntRange {
  long double min, max;
};

// Bounds of each integer code; every other code gives nullopt, which is how check_value() and
// dict_key_value() tell integer types apart.
std::optional<IntRange> int_range(char code) {
  switch (code) {
    case 'y': return IntRange{0, 255};
    case 'n': return IntRange{INT16_MIN, INT16_MAX};
    case 'q': return IntRange{0, UINT16_MAX};
    case 'i': return IntRange{INT32_MIN, INT32_MAX};
    case 'u': return IntRange{0, UINT32_MAX};
    case 'x':
      return IntRange{static_cast<long double>(INT64_MIN), static_cast<long double>(INT64_MAX)};
    case 't': return IntRange{0, static_cast<long double>(UINT64_MAX)};
    default: return std::nullopt;
  }
}

// A whole number as a long double (exact for every 64-bit value).
long double whole(const Json& value) {
  // The unsigned branch keeps values above INT64_MAX, which int64_t could not hold.
  return value.is_number_unsigned() ? static_cast<long double>(value.get<uint64_t>())
                                    : static_cast<long double>(value.get<int64_t>());
}

// Three outcomes: nullopt for a non-string, a problem text, or "" when the text fits the code.
std::optional<std::string> check_text(char code, const Json& value) {
  if (!value.is_string()) return std::nullopt;  // caller reports the mismatch
  const std::string& text = value.get_ref<const std::string&>();
  if (text.find('\0') != std::string::npos) return "a D-Bus string cannot hold a NUL character";
  if (!accepts(libdbus().validate_utf8, text)) return "a D-Bus string must be valid UTF-8";
  if (code == 'o' && !accepts(libdbus().validate_path, text)) {
    return "'" + text + "' is not a valid D-Bus object path";
  }
  if (code == 'g' && !accepts(libdbus().signature_validate, text)) {
    return "'" + text + "' is not a valid D-Bus signature";
  }
  return std::string();
}

}  // namespace

std::string plain_text(const Json& value) {
  if (value.is_number_float()) return real_text(value.get<double>());
  return value_text(value);
}

// Picks a type from the JSON kind: 5 gives "i", 3000000000 throws, 1.5 gives "d", a list becomes
// "as" with each element turned to text by plain_text(), and anything else is sent as its text
// under "s".
TypedValue convert_plain_value(const Json& value) {
  if (value.is_boolean()) return {"b", value};
  if (value.is_number_integer()) {
    if (whole(value) < INT32_MIN || whole(value) > INT32_MAX) {
      throw InvalidArgument("integer " + to_json_text(value) +
                            " is outside the 32-bit range of D-Bus type 'i'");
    }
    return {"i", value};
  }
  if (value.is_number_float()) return {"d", value};
  if (value.is_string()) return {"s", value};
  if (value.is_array()) {
    Json texts = Json::array();
    for (const Json& element : value) texts.push_back(plain_text(element));
    return {"as", texts};
  }
  return {"s", plain_text(value)};
}

// Returns nullopt for an invalid signature and an empty list for ""; "sa{sv}i" splits into "s",
// "a{sv}" and "i". Each piece libdbus allocates is copied and then freed.
std::optional<std::vector<std::string>> split_signature(std::string_view signature) {
  std::string text(signature);
  if (!accepts(libdbus().signature_validate, text)) return std::nullopt;
  std::vector<std::string> types;
  if (text.empty()) return types;
  DBusSignatureIter iter;
  libdbus().signature_iter_init(&iter, text.c_str());
  do {
    char* one = libdbus().signature_iter_get_signature(&iter);
    types.emplace_back(one);
    libdbus().free(one);
  } while (libdbus().signature_iter_next(&iter));
  return types;
}

// Returns nullopt when `value` fits `type`, else a message naming the first problem met; null fits
// no type.
std::optional<std::string> check_value(std::string_view type, const Json& value) {
  if (type.empty()) return "empty D-Bus type";
  char code = type[0];
  if (value.is_null()) return cannot_send(value, type);
  if (type.size() == 1) {
    // A variant is checked against the type its value would be sent as, so 3000000000 in a 'v' is
    // checked as "x".
    if (code == 'v') {
      if (variant_signature(value).empty()) return cannot_send(value, type);
      return check_value(variant_signature(value), value);
    }
    if (code == 'b') {
      if (value.is_boolean()) return std::nullopt;
      return cannot_send(value, type);
    }
    if (code == 'd') {
      // Integers are accepted as doubles too.
      if (value.is_number()) return std::nullopt;
      return cannot_send(value, type);
    }
    if (auto range = int_range(code)) {
      if (!value.is_number_integer()) return cannot_send(value, type);
      if (whole(value) < range->min || whole(value) > range->max) {
        return "integer " + to_json_text(value) + " is outside the range of D-Bus type '" +
               std::string(type) + "'";
      }
      return std::nullopt;
    }
    if (code == 's' || code == 'o' || code == 'g') {
      std::optional<std::string> problem = check_text(code, value);
      // nullopt here means the value was not a string at all.
      if (!problem) return cannot_send(value, type);
      if (problem->empty()) return std::nullopt;
      return problem;
    }
    return "D-Bus type '" + std::string(type) + "' is not supported";
  }
  if (code == 'a' && type[1] == '{') {
    // For "a{si}" the slice from 2 of length size - 3 is "si"; the entry must split into exactly a
    // key and a value type.
    auto members = split_signature(type.substr(2, type.size() - 3));
    if (!members || members->size() != 2 || !value.is_object()) return cannot_send(value, type);
    for (const auto& [key, item] : value.items()) {
      std::optional<Json> key_value = dict_key_value((*members)[0], key);
      if (!key_value) return cannot_send(Json(key), (*members)[0]);
      // The key is checked after parsing, so an "a{yv}" key "300" parses but fails the 'y' range.
      if (auto problem = check_value((*members)[0], *key_value)) return problem;
      if (auto problem = check_value((*members)[1], item)) return problem;
    }
    return std::nullopt;
  }
  // Every element is checked against the type after the leading 'a'.
  if (code == 'a') {
    if (!value.is_array()) return cannot_send(value, type);
    for (const Json& element : value) {
      if (auto problem = check_value(type.substr(1), element)) return problem;
    }
    return std::nullopt;
  }
  if (code == '(') {
    // "(is)" gives "i" and "s"; the value must be a list with one element per member.
    auto members = split_signature(type.substr(1, type.size() - 2));
    if (!members || !value.is_array() || value.size() != members->size()) {
      return cannot_send(value, type);
    }
    for (size_t i = 0; i < members->size(); ++i) {
      if (auto problem = check_value((*members)[i], value[i])) return problem;
    }
    return std::nullopt;
  }
  return "D-Bus type '" + std::string(type) + "' is not supported";
}

// Text-typed keys pass as they are. A 'd' key must parse whole, so "1.5x" is refused. An integer
// key without a leading '-' is parsed as unsigned so keys above INT64_MAX survive; range checks
// are left to check_value().
std::optional<Json> dict_key_value(std::string_view type, const std::string& key) {
  if (type == "s" || type == "o" || type == "g") return Json(key);
  const char* first = key.data();
  const char* last = key.data() + key.size();
  if (type == "d") {
    double number = 0;
    auto [end, err] = std::from_chars(first, last, number);
    if (err != std::errc() || end != last) return std::nullopt;
    return Json(number);
  }
  // The size test keeps multi-character types such as "ai" from matching a single integer code.
  if (int_range(type.size() == 1 ? type[0] : '?')) {
    if (!key.empty() && key[0] != '-') {
      uint64_t number = 0;
      auto [end, err] = std::from_chars(first, last, number);
      if (err != std::errc() || end != last) return std::nullopt;
      return Json(number);
    }
    int64_t number = 0;
    auto [end, err] = std::from_chars(first, last, number);
    if (err != std::errc() || end != last) return std::nullopt;
    return Json(number);
  }
  return std::nullopt;
}

// Integers take the smallest of "i", "x" and "t" that holds them: 7 gives "i", 3000000000 "x",
// 2^63 "t". A list is "as" only when every element is a string, so an empty list is "as"; objects
// are "a{sv}", and "" means no type fits.
std::string variant_signature(const Json& value) {
  if (value.is_boolean()) return "b";
  if (value.is_number_integer()) {
    long double number = whole(value);
    if (number >= INT32_MIN && number <= INT32_MAX) return "i";
    return number <= INT64_MAX ? "x" : "t";
  }
  if (value.is_number_float()) return "d";
  if (value.is_string()) return "s";
  if (value.is_array()) {
    for (const Json& element : value) {
      if (!element.is_string()) return "av";
    }
    return "as";
  }
  if (value.is_object()) return "a{sv}";
  return "";
}

}  // namespace qelo::dbus
