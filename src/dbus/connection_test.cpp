// The libdbus wrappers, both sides, against a private dbus-daemon.
#include "dbus/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "core/tool_error.h"
#include "dbus/private_bus.h"

namespace qelo::dbus {
namespace {

const char* kName = "org.qelo.Test";
const char* kPath = "/org/qelo/Test";
const char* kIface = "org.qelo.Test";

class ConnectionTest : public ::testing::Test {
 protected:
  // An echo service: "Echo" answers its arguments as they came, with their
  // types, in a variant each; "Fail" answers an error; "Ignore" never
  // answers; "Long" answers a text past the message bound, "Many" more
  // values than a body may hold.
  ConnectionTest()
      : service_(bus_.address(),
                 [this](Connection& c) {
                   c.request_name(kName);
                   c.register_object(kPath, [this, &c](const Message& m) {
                     {
                       std::lock_guard<std::mutex> lock(mutex_);
                       seen_.push_back(m.args());
                     }
                     if (m.member() == "Echo") {
                       Message answer = Message::method_return(m);
                       for (const TypedValue& v : m.args())
                         answer.append_variant(v.signature, v.value);
                       c.send(answer);
                     } else if (m.member() == "Long") {
                       c.reply(m, {{"s", std::string(kMaxBusMessageBytes, 'x')}});
                     } else if (m.member() == "Many") {
                       c.reply(m, {{"ay", Json::array()}, {"ay", many_}});
                     } else if (m.member() == "Fail") {
                       throw MethodError("org.qelo.Error.Broken", "it broke");
                     } else if (m.member() != "Ignore") {
                       c.reply_error(m, kUnknownMethod, "no " + m.member());
                     }
                   });
                 }),
        client_(Connection::open_address(bus_.address())) {}

  Message call(const std::string& member) {
    return Message::method_call(kName, kPath, kIface, member);
  }

  PrivateBus bus_;
  const Json many_ = Json(std::vector<int>(kMaxBusMessageValues, 1));
  std::mutex mutex_;
  std::vector<std::vector<TypedValue>> seen_;
  ServiceThread service_;
  Connection client_;
};

TEST_F(ConnectionTest, ValuesTravelWithTheirTypesAndComeBackAsPlainValues) {
  Message m = call("Echo");
  std::vector<TypedValue> sent = {
      {"b", true},
      {"i", -7},
      {"u", 4000000000LL},
      {"x", -5000000000LL},
      {"t", 18446744073709551615ULL},
      {"d", 2.0},
      {"s", "中文"},
      {"o", "/a/b"},
      {"as", Json::array({"a", "1"})},
      {"a{sd}", Json::parse(R"({"eDP-1": 0.5, "HDMI-1": 1.0})")},
      {"a{iv}", Json::parse(R"({"3": "x"})")},
      {"(sai)", Json::array({"p", Json::array({1, 2})})},
      {"v", Json::parse(R"({"k": [1, "a"], "e": []})")},
  };
  m.append(sent);
  Message reply = client_.call(m, 5000);
  std::vector<TypedValue> got = reply.args();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].signature, "v");
    EXPECT_EQ(got[i].value, sent[i].value) << sent[i].signature;
    EXPECT_EQ(got[i].value.is_number_float(), sent[i].value.is_number_float());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(seen_.size(), 1u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(seen_[0][i].signature, sent[i].signature);
}

TEST_F(ConnectionTest, ReplyValueIsNullOneValueOrAList) {
  EXPECT_TRUE(client_.call(call("Echo"), 5000).reply_value().is_null());
  Message one = call("Echo");
  one.append("s", "x");
  EXPECT_EQ(client_.call(one, 5000).reply_value(), "x");
  Message two = call("Echo");
  two.append({{"s", "x"}, {"i", 1}});
  EXPECT_EQ(client_.call(two, 5000).reply_value(), Json::array({"x", 1}));
}

TEST_F(ConnectionTest, FailuresRaiseServiceCallFailedWithTheBusErrorName) {
  auto failure = [&](Message m, int timeout) {
    try {
      client_.call(m, timeout);
    } catch (const ServiceCallFailed& e) {
      return e.message();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(failure(call("Fail"), 5000), "org.qelo.Error.Broken: it broke");
  EXPECT_EQ(failure(call("Other"), 5000), std::string(kUnknownMethod) + ": no Other");
  EXPECT_EQ(failure(Message::method_call("org.qelo.Absent", "/", "org.qelo.Absent", "X"), 5000)
                .rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0),
            0u);
  EXPECT_EQ(failure(call("Ignore"), 200).rfind("org.freedesktop.DBus.Error.NoReply: ", 0), 0u);
}

TEST_F(ConnectionTest, CallsSentTogetherComeBackInOrderWithTheirErrors) {
  Message echo = call("Echo");
  echo.append("s", "x");
  std::vector<Message> calls;
  calls.push_back(call("Ignore"));
  calls.push_back(std::move(echo));
  calls.push_back(call("Fail"));
  calls.push_back(Message::method_call("org.qelo.Absent", "/", "org.qelo.Absent", "X"));
  std::vector<Message> replies = client_.call_all(calls, 300);
  ASSERT_EQ(replies.size(), 4u);
  // The silent call's time-out did not hold up the replies sent after it.
  EXPECT_EQ(replies[0].error_name(), "org.freedesktop.DBus.Error.NoReply");
  EXPECT_EQ(replies[1].type(), DBUS_MESSAGE_TYPE_METHOD_RETURN);
  EXPECT_EQ(replies[1].reply_value(), "x");
  EXPECT_EQ(replies[2].error_name(), "org.qelo.Error.Broken");
  EXPECT_EQ(replies[3].error_name(), "org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_TRUE(client_.call_all({}, 300).empty());
}

TEST_F(ConnectionTest, SilentCallsShareOneWindow) {
  std::vector<Message> calls;
  for (int i = 0; i < 20; ++i) calls.push_back(call("Ignore"));
  Message echo = call("Echo");
  echo.append("s", "last");
  calls.push_back(std::move(echo));
  const auto start = std::chrono::steady_clock::now();
  std::vector<Message> replies = client_.call_all(calls, 300);
  // One after another, the silent calls would take 20 windows (6 s).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(replies[i].error_name(), "org.freedesktop.DBus.Error.NoReply");
    EXPECT_EQ(replies[i].reply_value(), "no reply from org.qelo.Test within 300 ms");
  }
  EXPECT_EQ(replies[20].reply_value(), "last");
  // Calls that all answer end the window.
  Message echo_again = call("Echo");
  echo_again.append("s", "at once");
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(client_.call_all({echo_again}, 20000)[0].reply_value(), "at once");
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
}

TEST_F(ConnectionTest, RepliesPastTheBoundsFailNamingTheService) {
  try {
    client_.call_value(call("Many"), 5000);
    ADD_FAILURE();
  } catch (const ServiceCallFailed& e) {
    EXPECT_EQ(e.message(),
              "org.freedesktop.DBus.Error.LimitsExceeded: the reply of org.qelo.Test holds "
              "more than 262144 values");
  }
  // libdbus takes in no message past the bound: it closes the connection.
  try {
    client_.call(call("Long"), 5000);
    ADD_FAILURE();
  } catch (const ServiceCallFailed& e) {
    EXPECT_EQ(e.message(),
              "org.freedesktop.DBus.Error.Disconnected: the connection to the bus closed while "
              "waiting for the reply of org.qelo.Test (the bus went away, or a message past "
              "8388608 bytes arrived)");
  }
  EXPECT_FALSE(client_.connected());
}

TEST_F(ConnectionTest, ReceiveReadsEverySignalAlreadyDeliveredOrSaysItCannotBeSure) {
  const std::string name = "org.qelo.Toggled";
  int seen = 0;
  client_.on_signal([&](const Message& m) {
    if (m.member() == "NameOwnerChanged") ++seen;
  });
  client_.add_match("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                    name + "'");
  Connection other = Connection::open_address(bus_.address());
  // Each round trip comes back once the bus has sent its signals on.
  const auto toggle = [&](int times) {
    for (int i = 0; i < times; ++i) {
      Message take = Message::method_call(kBusName, kBusPath, kBusName, "RequestName");
      take.append({{"s", name}, {"u", 0}});
      other.call(take, 5000);
      Message give = Message::method_call(kBusName, kBusPath, kBusName, "ReleaseName");
      give.append("s", name);
      other.call(give, 5000);
    }
  };
  // 40 signals, some 8 KiB: more than one read takes.
  toggle(20);
  EXPECT_TRUE(client_.receive());
  EXPECT_EQ(seen, 40);
  EXPECT_TRUE(client_.receive());
  // Past kCaughtUpBytes the bus may be holding more back: a round trip
  // to it brings them all.
  toggle(200);
  EXPECT_FALSE(client_.receive());
  EXPECT_FALSE(client_.name_has_owner(name, 5000));
  EXPECT_EQ(seen, 440);
}

TEST_F(ConnectionTest, BadNamesAndValuesFailBeforeLibdbusSeesThem) {
  EXPECT_THROW(Message::method_call(kName, "no/path", kIface, "X"), InvalidArgument);
  EXPECT_THROW(Message::method_call(kName, kPath, kIface, "bad-member"), InvalidArgument);
  EXPECT_THROW(Message::method_call("", kPath, kIface, "X"), InvalidArgument);
  // A NUL would cut the name libdbus checks short of the name used.
  EXPECT_THROW(Message::method_call(kName, kPath, kIface, std::string("X\0Y", 3)), InvalidArgument);
  EXPECT_THROW(Message::method_call(kName, std::string("/a\0b", 4), kIface, "X"), InvalidArgument);
  Message m = call("Echo");
  EXPECT_THROW(m.append(std::string("(\0i)", 4), Json::array({1})), InvalidArgument);
  EXPECT_THROW(m.append("g", std::string("s\0", 2)), InvalidArgument);
  EXPECT_THROW(m.append({{"s", "ok"}, {"s", "\xc3("}}), InvalidArgument);
  EXPECT_THROW(m.append("o", "relative"), InvalidArgument);
  EXPECT_THROW(m.append("i", 3000000000LL), InvalidArgument);
  EXPECT_THROW(m.append("si", 1), InvalidArgument);
  // Nothing was appended by the failed attempts.
  EXPECT_TRUE(client_.call(m, 5000).reply_value().is_null());
}

TEST_F(ConnectionTest, ANameOwnedElsewhereIsRefused) {
  EXPECT_THROW(client_.request_name(kName), ServiceCallFailed);
  EXPECT_THROW(client_.request_name("not a name"), InvalidArgument);
  client_.register_object("/x", [](const Message&) {});
  EXPECT_THROW(client_.register_object("/x", [](const Message&) {}), ServiceCallFailed);
}

TEST(ConnectionOpen, NoBusAtTheAddressIsAServiceCallFailure) {
  try {
    Connection::open_address("unix:path=/nonexistent/qelo-bus");
    ADD_FAILURE();
  } catch (const ServiceCallFailed& e) {
    EXPECT_EQ(e.message().rfind("org.freedesktop.DBus.Error.", 0), 0u) << e.message();
  }
}

}  // namespace
}  // namespace qelo::dbus
