// Reading a message body: whatever its shape, it builds at most
// kMaxBusMessageValues values and kMaxBusMessageBytes bytes of text.
#include "dbus/message.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/tool_error.h"

namespace qelo::dbus {
namespace {

// Builds a list of `count` copies of `element`; an "ay" body of N such bytes costs the array one
// value plus one per byte.
Json repeated(size_t count, const Json& element) {
  Json list = Json::array();
  for (size_t i = 0; i < count; ++i) list.push_back(element);
  return list;
}

// Wraps `inner` in `depth` one-element lists, so nested(2, 5) is [[5]] and fits the type "aai".
Json nested(int depth, const Json& inner) {
  Json value = inner;
  for (int i = 0; i < depth; ++i) value = Json::array({value});
  return value;
}

// Builds an object with keys "k0", "k1", ... each mapped to 1; appending straight to the
// underlying container relies on every key being distinct.
Json entries(size_t count) {
  Json dict = Json::object();
  // Filled as a list: the object's own insert looks every key up.
  auto& list = static_cast<Json::object_t::Container&>(dict.get_ref<Json::object_t&>());
  for (size_t i = 0; i < count; ++i) list.emplace_back("k" + std::to_string(i), 1);
  return dict;
}

// Worked counts with values = kMaxBusMessageValues: an "ay" of values - 1 bytes costs 1 + (values
// - 1) = values and reads, one byte more costs values + 1; values / 2 dict entries or variants
// cost two each plus one for the array, one past the bound; two half-sized arrays add up across
// the body's arguments.
TEST(MessageReading, BodiesPastTheBoundsAreRefusedNamingTheirOrigin) {
  const size_t values = kMaxBusMessageValues;
  const std::string too_many =
      "org.freedesktop.DBus.Error.LimitsExceeded: the message of "
      "org.qelo.Peer holds more than 262144 values";
  const std::string too_long =
      "org.freedesktop.DBus.Error.LimitsExceeded: the message of "
      "org.qelo.Peer holds more than 8388608 bytes of text";
  struct Case {
    const char* what;
    std::vector<TypedValue> body;
    std::string failure;  ///< "" when the body reads
  } cases[] = {
      // The array counts one, its bytes one each.
      {"bytes up to the bound", {{"ay", repeated(values - 1, 7)}}, ""},
      {"one byte more", {{"ay", repeated(values, 7)}}, too_many},
      {"many empty arrays", {{"aay", repeated(values, Json::array())}}, too_many},
      {"many dict entries", {{"a{si}", entries(values / 2)}}, too_many},
      {"variants count too", {{"av", repeated(values / 2, 1)}}, too_many},
      {"the bound is the whole body's",
       {{"ay", repeated(values / 2, 1)}, {"ay", repeated(values / 2, 1)}},
       too_many},
      {"text up to the bound", {{"s", std::string(kMaxBusMessageBytes, 'x')}}, ""},
      {"one byte of text more", {{"s", std::string(kMaxBusMessageBytes + 1, 'x')}}, too_long},
      {"texts add up", {{"as", repeated(3, std::string(kMaxBusMessageBytes / 2, 'x'))}}, too_long},
      {"dict keys are text",
       {{"a{sb}", Json::object({{std::string(kMaxBusMessageBytes + 1, 'k'), true}})}},
       too_long},
      {"deepest nesting", {{std::string(32, 'a') + "i", nested(32, 5)}}, ""},
  };
  // Each case writes into a fresh call, so nothing of one body carries into the next.
  for (const Case& c : cases) {
    Message m = Message::method_call("org.qelo.Peer", "/", "org.qelo.Peer", "Take");
    m.append(c.body);
    if (c.failure.empty()) {
      std::vector<TypedValue> read = m.args("org.qelo.Peer");
      ASSERT_EQ(read.size(), c.body.size()) << c.what;
      // Only the first argument is compared; every readable case has one.
      EXPECT_EQ(read[0].value, c.body[0].value) << c.what;
      continue;
    }
    // Both readers must refuse the same body with the same text, since reply_value() is bounded as
    // args() is.
    for (const auto& reading : std::vector<std::function<void()>>{
             [&] { m.args("org.qelo.Peer"); }, [&] { m.reply_value("org.qelo.Peer"); }}) {
      try {
        reading();
        // Reached only when reading did not throw, which a case with a failure forbids.
        ADD_FAILURE() << c.what << ": read whole";
      } catch (const ServiceCallFailed& e) {
        EXPECT_EQ(e.message(), c.failure) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace qelo::dbus
