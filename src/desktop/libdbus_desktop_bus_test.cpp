// The libdbus desktop bus against services on private dbus-daemons.
#include "desktop/libdbus_desktop_bus.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/tool_error.h"
#include "dbus/private_bus.h"
#include "platform/test_folder.h"

namespace qelo::desktop {
namespace {

using dbus::Connection;
using dbus::Message;
using dbus::TypedValue;
// Short names for the two bus types the tests pass; kSystem reaches the second private daemon
// through the DBUS_SYSTEM_BUS_ADDRESS the fixture sets.
constexpr dbus::BusType kSession = dbus::BusType::Session;
constexpr dbus::BusType kSystem = dbus::BusType::System;

// The K34 display service: what the tests call through the "DISPLAY" key.
const char* kDisplayName = "org.tarvik.wex.Display1";
// The interface has the same text as the bus name, so the Properties calls below carry
// kDisplayIface as their first argument.
const char* kDisplayPath = "/org/tarvik/wex/Display1";
const char* kDisplayIface = "org.tarvik.wex.Display1";

// Introspection data that gives the input signatures the bus learns: "sd" for
// SetAndSaveBrightness, "u" for SetColorTemperature (an explicit direction="in"), "is" for
// SwitchMode and none for Hang; arguments without a direction count as input, and "out" arguments
// are not part of any input signature.
const char* kDisplayXml = R"(<node>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s"/><arg type="s"/><arg type="v" direction="out"/></method>
  </interface>
  <interface name="org.tarvik.wex.Display1">
    <method name="SetAndSaveBrightness"><arg type="s"/><arg type="d"/></method>
    <method name="SetColorTemperature"><arg type="u" direction="in"/></method>
    <method name="SwitchMode"><arg type="i"/><arg type="s"/></method>
    <method name="Hang"/>
  </interface>
</node>)";

// One call as the service received it, in arrival order.
struct Recorded {
  std::string member;
  std::vector<TypedValue> args;
  std::string variant_type;  ///< the type inside the last argument, for Set
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the old value only when the variable was set, so the destructor can tell "restore" from
  // "unset".
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts the environment back, so a bus address set by one test does not reach the next.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Not owned: the callers pass string literals, which outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

// A service that records every call and answers as the member says:
// Introspect with `xml` (when given), "Fail" with org.x.Error, "Hang" and
// "Ignore*" never, Properties.Get from `properties`, anything else with
// its own arguments.
class RecordingService {
 public:
  // thread_ is declared last, so xml_, properties_, mutex_ and calls_ exist before the service
  // thread starts answering, and the thread is destroyed first.
  RecordingService(const std::string& address, std::vector<std::string> names, std::string path,
                   std::string xml = "", std::map<std::string, TypedValue> properties = {})
      : xml_(std::move(xml)),
        properties_(std::move(properties)),
        thread_(address, [this, names, path](Connection& c) {
          // The names are taken before the object is registered.
          for (const std::string& name : names) c.request_name(name);
          c.register_object(path, [this, &c](const Message& m) { answer(c, m); });
        }) {}

  // Returns a copy under the lock because the service thread appends while the test reads.
  std::vector<Recorded> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> members() {
    std::vector<std::string> names;
    for (const Recorded& r : calls()) names.push_back(r.member);
    return names;
  }

 private:
  // The call is recorded before the reply is chosen, so failed and never-answered calls appear in
  // calls() too.
  void answer(Connection& c, const Message& m) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<TypedValue> args = m.args();
      // The type inside the last argument is kept, for example "d" for a Set whose variant holds
      // 12.0; a call without arguments records "".
      std::string inner = args.empty() ? "" : m.inner_type(args.size() - 1);
      calls_.push_back({m.member(), std::move(args), inner});
    }
    const std::string member = m.member();
    if (member == "Introspect") {
      // Without xml the service answers Introspect with UnknownMethod, which the bus takes as "not
      // introspectable" and sends the converted types.
      if (xml_.empty()) throw dbus::MethodError(dbus::kUnknownMethod, "no introspection");
      c.reply(m, {{"s", xml_}});
    } else if (member == "Fail") {
      throw dbus::MethodError("org.x.Error", "text");
    } else if (member == "Hang" || member.rfind("Launch", 0) == 0 || member == "Start") {
      // Returning without a reply makes the caller wait out its time-out: always for Hang, and for
      // launcher methods when ignore_launch_ is set.
      if (ignore_launch_ || member == "Hang") return;
      c.reply(m);
    } else if (m.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
      // Argument 0 is the interface and argument 1 the property name; an unknown name gives the
      // "…: no such" error the tests expect.
      auto it = properties_.find(m.args().at(1).value.get<std::string>());
      if (it == properties_.end()) throw dbus::MethodError(dbus::kUnknownProperty, "no such");
      Message reply = Message::method_return(m);
      // The value goes inside a variant with its own signature, so "a{sd}" comes back as a JSON
      // object.
      reply.append_variant(it->second.signature, it->second.value);
      c.send(reply);
    } else {
      // Echoing the arguments with their types is how the tests see what the bus sent.
      c.reply(m, m.args());
    }
  }

 public:
  bool ignore_launch_ = false;  // set before calls begin

 private:
  std::string xml_;
  std::map<std::string, TypedValue> properties_;
  std::mutex mutex_;
  std::vector<Recorded> calls_;
  dbus::ServiceThread thread_;
};

// Member order matters: both daemons exist before the environment points at their addresses, and
// bus_ is destroyed first, before the services and daemons go away.
class LibdbusDesktopBusTest : public ::testing::Test {
 protected:
  LibdbusDesktopBusTest()
      : session_env_("DBUS_SESSION_BUS_ADDRESS", session_.address()),
        system_env_("DBUS_SYSTEM_BUS_ADDRESS", system_.address()),
        display_(session_.address(), {kDisplayName}, kDisplayPath, kDisplayXml,
                 {{"Brightness", {"a{sd}", Json::parse(R"({"eDP-1": 0.5})")}},
                  {"Primary", {"s", "eDP-1"}}}) {
    // The keys DISPLAY, POWER and DOCK are looked up in the table make_generation("34") selects;
    // the destructor installs the "36" table.
    set_generation_for_test(make_generation("34"));
  }
  ~LibdbusDesktopBusTest() override { set_generation_for_test(make_generation("36")); }

  // The failure message of `body` (which must fail with `Kind`) and the
  // stderr it wrote (the log is not set up here: ERROR lines go bare).
  template <class Kind, class Body>
  std::pair<std::string, std::string> failure(Body body) {
    // Capturing starts before the body, so the log lines the failure writes are returned with its
    // message.
    testing::internal::CaptureStderr();
    // Stays "no failure" when the body returns normally, so a mismatch shows clearly in the
    // expectation.
    std::string message = "no failure";
    try {
      body();
    } catch (const Kind& e) {
      message = e.message();
    } catch (const std::exception& e) {
      // Any other exception type is marked, so a wrong kind fails the message comparison instead
      // of escaping the test.
      message = std::string("other failure: ") + e.what();
    }
    return {message, testing::internal::GetCapturedStderr()};
  }

  dbus::PrivateBus session_;
  dbus::PrivateBus system_;
  ScopedEnv session_env_;
  ScopedEnv system_env_;
  RecordingService display_;
  // Calls wait 300 ms and launcher attempts 100 ms, so Hang and the unanswered-launcher tests end
  // quickly.
  LibdbusDesktopBus bus_{BusTimeouts{300, 100}};
};

// For example, 7 against the learned "sd" goes as "d", and the echo returns 7.0; 6500 goes as "u".
TEST_F(LibdbusDesktopBusTest, IntrospectedSignatureGovernsTheSending) {
  // The service answers with what it got.
  EXPECT_EQ(bus_.send("DISPLAY", "SetAndSaveBrightness", {"eDP-1", 7}, kSession),
            Json::parse(R"(["eDP-1", 7.0])"));
  bus_.send("DISPLAY", "SetColorTemperature", {6500}, kSession);
  // {2, "eDP-1"} fits "is", so it is sent as "i,s".
  bus_.send("DISPLAY", "SwitchMode", {2, "eDP-1"}, kSession);
  // Not in the introspection data: the converted types.
  EXPECT_EQ(bus_.send("DISPLAY", "Echo", {7, true, 7.5, "7", Json::array({"a", 1})}, kSession),
            Json::parse(R"([7, true, 7.5, "7", ["a", "1"]])"));
  // Arguments that do not fit the remote types go as converted.
  bus_.send("DISPLAY", "SwitchMode", {"x"}, kSession);

  // Only one Introspect appears, although SwitchMode is called twice and four methods are used.
  std::vector<Recorded> calls = display_.calls();
  std::vector<std::string> members;
  for (const Recorded& r : calls) members.push_back(r.member);
  // One Introspect for the interface, for the life of the connection.
  EXPECT_EQ(members,
            (std::vector<std::string>{"Introspect", "SetAndSaveBrightness", "SetColorTemperature",
                                      "SwitchMode", "Echo", "SwitchMode"}));
  // Joins the argument signatures with a trailing comma, e.g. "s,d,".
  auto types = [](const Recorded& r) {
    std::string joined;
    for (const TypedValue& v : r.args) joined += v.signature + ",";
    return joined;
  };
  EXPECT_EQ(types(calls[1]), "s,d,");
  EXPECT_EQ(calls[1].args[1].value, 7.0);
  EXPECT_TRUE(calls[1].args[1].value.is_number_float());
  EXPECT_EQ(types(calls[2]), "u,");
  EXPECT_EQ(types(calls[3]), "i,s,");
  // Echo is not in the introspection data: 7 → i, true → b, 7.5 → d, "7" → s, and the mixed array
  // becomes "as" with 1 sent as "1".
  EXPECT_EQ(types(calls[4]), "i,b,d,s,as,");
  // One argument cannot fit "is", so SwitchMode falls back to the converted type "s".
  EXPECT_EQ(types(calls[5]), "s,");
}

// No Introspect is recorded: an explicit signature is used as given, even for ShowPage, which the
// introspection data lacks.
TEST_F(LibdbusDesktopBusTest, ExplicitSignatureGovernsWithoutIntrospection) {
  bus_.send_with_signature("DISPLAY", "ShowPage", "s", {"language"}, kSession);
  // The integer 1 goes as "d" because the signature says so.
  bus_.send_with_signature("DISPLAY", "SetAndSaveBrightness", "sd", {"eDP-1", 1}, kSession);
  std::vector<Recorded> calls = display_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].member, "ShowPage");
  EXPECT_EQ(calls[1].args[1].signature, "d");

  // 7 cannot be sent as "s"; the failure is raised before sending, so the count stays at 2.
  auto [message, err] = failure<InvalidArgument>(
      [&] { bus_.send_with_signature("DISPLAY", "ShowPage", "s", {7}, kSession); });
  EXPECT_EQ(message, "cannot send 7 as D-Bus type 's'");
  EXPECT_EQ(err, "Unexpected error in dbus_send_with_signature: cannot send 7 as D-Bus type 's'\n");
  EXPECT_EQ(display_.calls().size(), 2u);
}

// get_property uses Properties.Get and no Introspect is made; set_property's variant type comes
// from the JSON value (12.0 → d, 1 → i, true → b).
TEST_F(LibdbusDesktopBusTest, PropertiesGoThroughTheStandardInterface) {
  EXPECT_EQ(bus_.get_property("DISPLAY", "Brightness", kSession), Json::parse(R"({"eDP-1": 0.5})"));
  EXPECT_EQ(bus_.get_property("DISPLAY", "Primary", kSession), "eDP-1");
  bus_.set_property("DISPLAY", "FontSize", 12.0, kSession);
  bus_.set_property("DISPLAY", "DisplayMode", 1, kSession);
  bus_.set_property("DISPLAY", "Enabled", true, kSession);

  std::vector<Recorded> calls = display_.calls();
  // Two Gets and three Sets, in call order.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].member, "Get");
  EXPECT_EQ(calls[0].args[0].value, kDisplayIface);
  EXPECT_EQ(calls[0].args[1].value, "Brightness");
  struct Expect {
    const char* name;
    const char* type;
  } sets[] = {{"FontSize", "d"}, {"DisplayMode", "i"}, {"Enabled", "b"}};
  for (size_t i = 0; i < 3; ++i) {
    const Recorded& set = calls[2 + i];
    EXPECT_EQ(set.member, "Set");
    ASSERT_EQ(set.args.size(), 3u);
    EXPECT_EQ(set.args[0].value, kDisplayIface);
    EXPECT_EQ(set.args[1].value, sets[i].name);
    EXPECT_EQ(set.args[2].signature, "v");
    EXPECT_EQ(set.variant_type, sets[i].type) << sets[i].name;
  }
  // The remote error's name and text become the message "name: text", which is also logged with
  // the property and key.
  auto [message, err] =
      failure<ServiceCallFailed>([&] { bus_.get_property("DISPLAY", "Missing", kSession); });
  EXPECT_EQ(message, std::string(dbus::kUnknownProperty) + ": no such");
  EXPECT_EQ(err, "Failed to get property Missing for DISPLAY: " + message + "\n");
}

TEST_F(LibdbusDesktopBusTest, FailuresAreLoggedInTheirOwnWordsAndTravelOn) {
  auto [message, err] =
      failure<ServiceCallFailed>([&] { bus_.send("DISPLAY", "Fail", {}, kSession); });
  EXPECT_EQ(message, "org.x.Error: text");
  EXPECT_EQ(err, "DBus method call failed: org.x.Error: text\n");

  // A key missing from the service table fails as Unexpected with the quoted key, before any
  // connection is used.
  std::tie(message, err) = failure<Unexpected>([&] { bus_.send("NOPE", "X", {}, kSession); });
  EXPECT_EQ(message, "'NOPE'");
  EXPECT_EQ(err, "Unexpected error in dbus_send: 'NOPE'\n");

  std::tie(message, err) =
      failure<InvalidArgument>([&] { bus_.send("DISPLAY", "Echo", {3000000000LL}, kSession); });
  EXPECT_EQ(err, "Unexpected error in dbus_send: " + message + "\n");

  std::tie(message, err) =
      failure<Unexpected>([&] { bus_.set_property("NOPE", "X", 1, kSession); });
  EXPECT_EQ(err, "Unexpected error in dbus_set_property: 'NOPE'\n");

  std::tie(message, err) =
      failure<ServiceCallFailed>([&] { bus_.set_property("DOCK", "DisplayMode", 1, kSession); });
  EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u) << message;
  EXPECT_EQ(err, "Failed to set property DisplayMode for DOCK: " + message + "\n");

  std::tie(message, err) =
      failure<ServiceCallFailed>([&] { bus_.send("DOCK", "X", {1}, kSession); });
  EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u) << message;
  EXPECT_EQ(err, "DBus method call failed: " + message + "\n");

  std::tie(message, err) =
      failure<ServiceCallFailed>([&] { bus_.send_with_signature("DOCK", "X", "", {}, kSession); });
  EXPECT_EQ(err, "DBus method call with signature failed: " + message + "\n");

  // Nothing was sent for the failures before sending.
  EXPECT_EQ(display_.members(), (std::vector<std::string>{"Introspect", "Fail"}));
}

// Hang is never answered, so libdbus reports NoReply after the fixture's 300 ms.
TEST_F(LibdbusDesktopBusTest, AServiceThatNeverAnswersTimesOut) {
  auto [message, err] =
      failure<ServiceCallFailed>([&] { bus_.send("DISPLAY", "Hang", {}, kSession); });
  EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.NoReply: ", 0), 0u) << message;
  EXPECT_EQ(err, "DBus method call failed: " + message + "\n");
}

// The Power service is on the system daemon only, without introspection data.
TEST_F(LibdbusDesktopBusTest, SystemBusForTheSystemFlag) {
  RecordingService power(system_.address(), {"com.tarvik.system.Power"}, "/com/tarvik/system/Power",
                         "", {{"Mode", {"s", "balance"}}});
  EXPECT_EQ(bus_.get_property("POWER", "Mode", kSystem), "balance");
  bus_.send("POWER", "SetMode", {"performance"}, kSystem);
  // Not introspectable: the converted types are sent.
  EXPECT_EQ(power.members(), (std::vector<std::string>{"Get", "Introspect", "SetMode"}));
  auto [message, err] =
      failure<ServiceCallFailed>([&] { bus_.get_property("POWER", "Mode", kSession); });
  EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u) << message;
}

// Whether `bus` sees `name` owned comes to `wanted` within a few seconds
// (a NameOwnerChanged signal is on its way for a moment).
bool comes_to(LibdbusDesktopBus& bus, const std::string& name, bool wanted) {
  // 200 tries of 10 ms give the signal about two seconds.
  for (int i = 0; i < 200; ++i) {
    if (bus.name_has_owner(name, kSession) == std::optional<bool>(wanted)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(LibdbusDesktopBusTest, NameOwnersAreFollowedAfterTheFirstQuestion) {
  const std::string name = "org.example.Followed";
  // The first question goes to the bus and starts following the name.
  EXPECT_EQ(bus_.name_has_owner(name, kSession), false);
  {
    Connection owner = Connection::open_address(session_.address());
    owner.request_name(name);
    // The answer turns true through the NameOwnerChanged signal, without a new question.
    EXPECT_TRUE(comes_to(bus_, name, true));
    EXPECT_EQ(bus_.name_has_owner(kDisplayName, kSession), true);
  }
  // Leaving the scope closes the owner's connection, and the name loses its owner.
  EXPECT_TRUE(comes_to(bus_, name, false));
  EXPECT_EQ(bus_.name_has_owner(kDisplayName, kSession), true);
  // Not a bus name (nor a way into the match rule): asked, never followed.
  EXPECT_EQ(bus_.name_has_owner("org.x',arg1='y", kSession), false);
  // More names than are followed: the rest are asked every time.
  for (size_t i = 0; i < kMaxWatchedNames + 2; ++i) {
    EXPECT_EQ(bus_.name_has_owner("org.example.N" + std::to_string(i), kSession), false);
  }
  Connection late = Connection::open_address(session_.address());
  late.request_name("org.example.N" + std::to_string(kMaxWatchedNames + 1));
  // N65 is asked afresh, so its new owner shows at once without waiting in comes_to.
  EXPECT_EQ(bus_.name_has_owner("org.example.N" + std::to_string(kMaxWatchedNames + 1), kSession),
            true);
}

// No daemon is at that path, so the connection fails; it is logged once by the connection step and
// once more by the primitive.
TEST(LibdbusDesktopBusNoBus, ConnectionFailureIsLoggedTwice) {
  ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qelo-bus");
  LibdbusDesktopBus bus;
  testing::internal::CaptureStderr();
  std::string message;
  try {
    bus.send("DISPLAY", "X", {}, kSession);
  } catch (const ServiceCallFailed& e) {
    message = e.message();
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.", 0), 0u) << message;
  EXPECT_EQ(err, "Failed to get DBus connection: " + message +
                     "\nDBus method call failed: " + message + "\n");
  testing::internal::CaptureStderr();
  // launch_app reports the failure as false instead of raising it.
  EXPECT_FALSE(bus.launch_app("/x.desktop"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get DBus connection: " + message +
                                                        "\nD-Bus launch error: " + message + "\n");
}

// The launcher tests reuse the fixture's daemons and 100 ms attempt time-out.
class LauncherTest : public LibdbusDesktopBusTest {};

// The first launcher in the chain answers "Launch", so exactly one call is made, with the path
// sent unchanged as "s", space included.
TEST_F(LauncherTest, TheFirstLauncherThatAnswersEndsTheChain) {
  RecordingService launcher(session_.address(), {"org.tarvik.wex.StartManager1"},
                            "/org/tarvik/wex/StartManager1");
  EXPECT_TRUE(bus_.launch_app("/usr/share/applications/a b.desktop"));
  std::vector<Recorded> calls = launcher.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member, "Launch");
  EXPECT_EQ(calls[0].args, (std::vector<TypedValue>{{"s", "/usr/share/applications/a b.desktop"}}));
}

// Three launchers times three methods give nine attempts, each waiting 100 ms, and a single
// summary line is logged.
TEST_F(LauncherTest, NineAttemptsWhenNoLauncherAnswers) {
  RecordingService a(session_.address(), {"org.tarvik.wex.StartManager1"},
                     "/org/tarvik/wex/StartManager1");
  RecordingService b(session_.address(), {"com.tarvik.SessionManager"}, "/com/tarvik/StartManager");
  RecordingService c(session_.address(), {"org.gnome.SessionManager"}, "/org/gnome/SessionManager");
  // Set before any call, because the service threads read the flag without the lock.
  a.ignore_launch_ = b.ignore_launch_ = c.ignore_launch_ = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bus_.launch_app("/x.desktop"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "All D-Bus services failed\n");
  for (RecordingService* s : {&a, &b, &c}) {
    EXPECT_EQ(s->members(), (std::vector<std::string>{"Launch", "LaunchApplication", "Start"}));
  }
  // No launcher on the bus at all: nine quick refusals.
  testing::internal::CaptureStderr();
  // Built before the environment changes, which works because a connection is opened only on first
  // use.
  LibdbusDesktopBus fresh{BusTimeouts{300, 100}};
  // The session address now leads to the system daemon, where no launcher name has an owner, so
  // each attempt is refused at once.
  ScopedEnv empty("DBUS_SESSION_BUS_ADDRESS", system_.address());
  EXPECT_FALSE(fresh.launch_app("/x.desktop"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "All D-Bus services failed\n");
}

// The success line is INFO, so it shows only once the log is set up: a
// forked client sets it up in a file of its own.
class LaunchLogTest : public TestFolder {};

// A forked child sets up its own log sinks and exits with the result, so the test process's
// logging stays untouched.
TEST_F(LaunchLogTest, SuccessLineNamesLibraryServiceAndMethod) {
  dbus::PrivateBus session;
  dbus::ServiceProcess launcher(session.address(), [](Connection& c) {
    c.request_name("com.tarvik.SessionManager");
    c.register_object("/com/tarvik/StartManager", [&c](const Message& m) {
      // The second launcher in the chain refuses "Launch" and answers "LaunchApplication".
      if (m.member() == "Launch") throw dbus::MethodError(dbus::kUnknownMethod, "no");
      c.reply(m);
    });
  });
  std::string log_file = at("log");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    ::freopen("/dev/null", "w", stderr);
    setup_log_sinks(log_file);
    LibdbusDesktopBus bus{BusTimeouts{300, 1000}};
    ::_exit(bus.launch_app("/x.desktop") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::stringstream text;
  text << std::ifstream(log_file).rdbuf();
  std::string line = text.str();
  // The comparison below leaves out the line's first 23 characters.
  ASSERT_GT(line.size(), 24u);
  // The first launcher is absent, the second refuses "Launch": DEBUG lines
  // stay below the threshold.
  EXPECT_EQ(line.substr(23),
            " - dbus_service.services - INFO - Successfully launched via libdbus-1 using "
            "com.tarvik.SessionManager.LaunchApplication\n");
}

}  // namespace
}  // namespace qelo::desktop
