#include "dbus/typed_value.h"

#include <gtest/gtest.h>

#include <string_view>

#include "core/tool_error.h"

namespace qelo::dbus {
namespace {

TEST(ConvertPlainValue, FirstMatchingRuleDecides) {
  struct Case {
    Json in;
    TypedValue out;
  } cases[] = {
      {true, {"b", true}},
      {false, {"b", false}},
      {7, {"i", 7}},
      {-2147483648LL, {"i", -2147483648LL}},
      {2147483647, {"i", 2147483647}},
      {7.5, {"d", 7.5}},
      {12.0, {"d", 12.0}},
      {"7", {"s", "7"}},
      {Json::array({"a", 1}), {"as", Json::array({"a", "1"})}},
      {Json::array({true, 0.5, nullptr}), {"as", Json::array({"True", "0.5", "None"})}},
      {Json::array(), {"as", Json::array()}},
      {nullptr, {"s", "None"}},
      {Json::parse(R"({"a": 1})"), {"s", R"({"a": 1})"}},
  };
  for (const Case& c : cases) {
    TypedValue got = convert_plain_value(c.in);
    EXPECT_EQ(got.signature, c.out.signature) << c.in;
    EXPECT_EQ(got.value, c.out.value) << c.in;
    // A real stays a real, a whole number whole.
    EXPECT_EQ(got.value.is_number_float(), c.out.value.is_number_float()) << c.in;
  }
}

TEST(ConvertPlainValue, WholeNumbersOutside32BitsFail) {
  for (Json n : {Json(3000000000LL), Json(-2147483649LL), Json(18446744073709551615ULL)}) {
    try {
      convert_plain_value(n);
      ADD_FAILURE() << n;
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message(),
                "integer " + n.dump() + " is outside the 32-bit range of D-Bus type 'i'");
    }
  }
}

TEST(CheckValue, AcceptsWhatTheTypeCanHold) {
  struct Case {
    const char* type;
    Json value;
    bool fits;
  } cases[] = {
      {"d", 7, true},
      {"d", 7.5, true},
      {"i", 7.5, false},
      {"u", 7, true},
      {"u", -1, false},
      {"y", 256, false},
      {"x", 3000000000LL, true},
      {"i", true, false},
      {"b", 1, false},
      {"s", 7, false},
      {"s", "ok", true},
      {"s", std::string("a\0b", 3), false},
      {"s", "\xff", false},
      {"o", "/a/b", true},
      {"o", "a/b", false},
      {"o", "/a/", false},
      {"g", "a{sv}", true},
      {"g", "a{", false},
      {"as", Json::array({"a"}), true},
      {"ai", Json::array({"a"}), false},
      {"a{sd}", Json::parse(R"({"eDP-1": 0.5})"), true},
      {"a{sd}", Json::parse(R"({"eDP-1": "x"})"), false},
      {"a{is}", Json::parse(R"({"3": "x"})"), true},
      {"a{is}", Json::parse(R"({"x": "x"})"), false},
      {"(si)", Json::array({"a", 1}), true},
      {"(si)", Json::array({"a"}), false},
      {"v", Json::parse(R"({"k": [1, "a"]})"), true},
      {"v", nullptr, false},
      {"h", 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!check_value(c.type, c.value).has_value(), c.fits) << c.type << " " << c.value;
  }
}

TEST(SplitSignature, CompleteTypesInOrder) {
  EXPECT_EQ(*split_signature("sa{sv}(ii)as"),
            (std::vector<std::string>{"s", "a{sv}", "(ii)", "as"}));
  EXPECT_TRUE(split_signature("")->empty());
  EXPECT_FALSE(split_signature("a{").has_value());
  // libdbus reads up to a NUL; a signature holding one is refused whole.
  using namespace std::string_view_literals;
  EXPECT_FALSE(split_signature("\0{\0\0s"sv).has_value());
  EXPECT_FALSE(split_signature("s\0i"sv).has_value());
}

}  // namespace
}  // namespace qelo::dbus
