#include "system_tools/plain_values.h"

#include <charconv>
#include <cmath>

#include "core/args.h"
#include "core/json_text.h"
#include "core/unicode_space.h"

namespace qelo {
namespace {

template <class T>
std::optional<T> parse_number(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string reply_text(const Json& reply, const char* what) {
  if (reply.is_null()) return {};
  if (reply.is_string()) return reply.get<std::string>();
  throw TypeMismatch(std::string(what) + " is not a text: " + to_json_text(reply));
}

Json parse_json_reply(const Json& reply, const char* what) {
  const std::string text = reply_text(reply, what);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw NotJson(std::string(what) + " is not JSON: syntax error at byte " +
                  std::to_string(e.byte));
  }
}

std::optional<double> number_value(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<double> real_value(const Json& value) {
  std::optional<double> real = value.is_string()
                                   ? parse_number<double>(value.get_ref<const std::string&>())
                                   : number_value(value);
  if (real && std::isnan(*real)) return std::nullopt;
  return real;
}

std::optional<long long> integer_value(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<unsigned long long>() > 9223372036854775807ULL) {
      return std::nullopt;
    }
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    double real = value.get<double>();
    if (std::trunc(real) != real || std::fabs(real) > 9.0e18) return std::nullopt;
    return static_cast<long long>(real);
  }
  if (value.is_string()) return parse_number<long long>(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<int> choice_value(const Json& value, int count) {
  if (!value.is_number()) return std::nullopt;
  std::optional<long long> whole = integer_value(value);
  if (!whole || *whole < 0 || *whole >= count) return std::nullopt;
  return static_cast<int>(*whole);
}

}  // namespace qelo
