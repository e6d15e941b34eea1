#include "system_tools/display_rules.h"

#include <cmath>

#include "core/json_text.h"

namespace qelo {
namespace {

// Far beyond any brightness, well within a long long.
constexpr double kPercentLimit = 1e15;

std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const Json& element : list) {
    names.push_back(element.is_string() ? element.get<std::string>() : to_json_text(element));
  }
  return names;
}

}  // namespace

std::vector<std::string> screen_list(const Json& reply) {
  if (reply.is_null()) return {};
  if (reply.is_array()) return names_of(reply);
  if (!reply.is_string()) return {to_json_text(reply)};
  const std::string& text = reply.get_ref<const std::string&>();
  if (text.empty()) return {};
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_array()) return names_of(parsed);
  if (parsed.is_string()) return {parsed.get<std::string>()};
  return {text};
}

long long brightness_percent(double fraction) {
  // nearbyint rounds in the current mode, which is to nearest, ties to even.
  // Values far outside 0..1 are held within a range a whole number can take.
  double percent = std::nearbyint(fraction * 100);
  if (!(percent > -kPercentLimit)) return static_cast<long long>(-kPercentLimit);
  if (percent > kPercentLimit) return static_cast<long long>(kPercentLimit);
  return static_cast<long long>(percent);
}

}  // namespace qelo
