// Connection: an owned private libdbus connection to a message bus, for
// clients and for services.
//
// A client opens a bus and calls:
//
//   dbus::Connection bus = dbus::Connection::open_bus(dbus::BusType::Session);
//   dbus::Message call = dbus::Message::method_call("org.x.Svc", "/org/x/Svc", "org.x.Svc", "Get");
//   call.append("s", "name");                   // checked before appending
//   Json value = bus.call_value(call, 5000);    // ServiceCallFailed on error
//
// A client that follows signals asks the bus for them and names a handler;
// the handler runs for the signals that arrive during later calls and when
// receive() picks up what is waiting:
//
//   bus.on_signal([&](const dbus::Message& m) { ... });
//   bus.add_match("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'");
//   if (!bus.receive()) { ... ask the bus: more may be on its way ... }
//
// A service requests a name, registers handlers per object path and turns
// the loop; a handler answers with reply() / reply_error(), by throwing
// MethodError (sent as that error), or not at all (the caller times out):
//
//   dbus::Connection bus = dbus::Connection::open_address(address);
//   bus.request_name("org.x.Svc");
//   bus.register_object("/org/x/Svc", [&](const dbus::Message& m) {
//     if (m.member() != "Get") throw dbus::MethodError(dbus::kUnknownMethod, "no " + m.member());
//     bus.reply(m, {{"s", "value"}});
//   });
//   while (bus.process(100)) {}
//
// Bus failures raise ServiceCallFailed "{error name}: {text}"; bad names or
// values raise InvalidArgument before anything reaches libdbus. The
// connection never ends the process when the bus goes away (libdbus's
// default for bus connections): connected() turns false instead.
//
// What a peer sends is bounded: libdbus takes in no message past
// kMaxBusMessageBytes (message.h; it closes the connection on one, and a
// call waiting then fails naming the service it waited for) and holds at
// most kMaxBusQueuedBytes of messages not yet handled (it stops reading
// until they are); reading a body builds at most kMaxBusMessageValues
// values.
// A Connection belongs to one thread at a time; different connections may
// be used from different threads.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbus/bus_type.h"
#include "dbus/message.h"
#include "dbus/typed_value.h"

namespace qelo::dbus {

/// The message bus itself, and the standard interfaces every object may
/// offer.
inline constexpr const char* kBusName = "org.freedesktop.DBus";
inline constexpr const char* kBusPath = "/org/freedesktop/DBus";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";

/// Error names a service answers with.
inline constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";

/// Reply time-out meaning libdbus's default (25 s).
inline constexpr int kDefaultTimeout = DBUS_TIMEOUT_USE_DEFAULT;
/// What kDefaultTimeout waits.
inline constexpr int kLibdbusTimeoutMs = 25000;

/// The most bytes of received messages a connection holds before they are
/// handled; past it, libdbus reads no more until some are.
inline constexpr long kMaxBusQueuedBytes = 4 * static_cast<long>(kMaxBusMessageBytes);

/// receive() reads what waits on the socket only while it is less than
/// this: a socket that full may mean the bus holds back more it could not
/// write yet, which only a round trip to the bus is sure to bring.
inline constexpr int kCaughtUpBytes = 16 << 10;
/// The most reads one receive() makes (each takes a few KiB); a peer that
/// keeps sending cannot hold it longer.
inline constexpr int kMaxReceiveReads = 256;

/// Thrown by a method handler to answer with the D-Bus error `name`.
class MethodError : public std::runtime_error {
 public:
  MethodError(std::string name, const std::string& text)
      : std::runtime_error(text), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// True when `name` is a valid bus name (well-known or unique).
bool valid_bus_name(const std::string& name);

class Connection {
 public:
  /// Handles one incoming method call (any interface and member).
  using MethodHandler = std::function<void(const Message& call)>;
  /// Sees one incoming signal.
  using SignalHandler = std::function<void(const Message& signal)>;

  /// A new private connection to the session or system bus, registered with
  /// the bus. The address is read from DBUS_SESSION_BUS_ADDRESS /
  /// DBUS_SYSTEM_BUS_ADDRESS at each opening; without it, the system bus's
  /// standard socket, and for the session bus libdbus's own search.
  static Connection open_bus(BusType type);
  /// A new private connection to the bus at `address`, registered.
  static Connection open_address(const std::string& address);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  DBusConnection* get() const { return connection_; }
  bool connected() const;
  /// The connection's unique bus name (":1.42").
  std::string unique_name() const;

  // --- client side ---

  /// Sends `call` and waits up to `timeout_ms` for its reply (kDefaultTimeout
  /// for libdbus's default). An error reply, a time-out or a lost connection
  /// raises ServiceCallFailed "{error name}: {text}"; a connection that
  /// closes while waiting (the bus went away, or a message past
  /// kMaxBusMessageBytes arrived) "org.freedesktop.DBus.Error.Disconnected:
  /// ..." naming the call's destination.
  Message call(const Message& call, int timeout_ms = kDefaultTimeout);
  /// call() and the reply's value (Message::reply_value), a reply past the
  /// bounds failing with the call's destination named.
  Json call_value(const Message& call, int timeout_ms = kDefaultTimeout);
  /// Sends every message of `calls` before waiting for any reply, then
  /// collects the replies within one window of `timeout_ms` from the
  /// sending: one round trip for all, however many never answer. Returns
  /// one message per call, in order: its reply, or an error reply (type()
  /// DBUS_MESSAGE_TYPE_ERROR: the peer's, NoReply for one not answered in
  /// the window, Disconnected when the connection closed). Raises only when
  /// a call cannot be queued at all. Not from inside a method handler (the
  /// replies are collected by dispatching): std::logic_error there.
  std::vector<Message> call_all(const std::vector<Message>& calls,
                                int timeout_ms = kDefaultTimeout);
  /// Queues `message` (a reply, an error, a call without reply) and flushes.
  void send(const Message& message);
  /// Whether the bus name `name` has an owner (the bus's NameHasOwner);
  /// ServiceCallFailed when the bus does not answer.
  bool name_has_owner(const std::string& name, int timeout_ms = kDefaultTimeout);
  /// Asks the bus to route the signals matching `rule` (match rule syntax)
  /// to this connection; ServiceCallFailed when the bus refuses.
  void add_match(const std::string& rule, int timeout_ms = kDefaultTimeout);
  /// Hands every signal this connection receives from now on to `handler`
  /// (replacing an earlier one); it runs inside call() and receive() and
  /// must not throw.
  void on_signal(SignalHandler handler);
  /// Reads what the bus has already sent, without waiting, until a read
  /// would block, and hands its signals to the handler. True when it caught
  /// up: it found less than kCaughtUpBytes waiting and emptied the socket
  /// within kMaxReceiveReads reads. False when it cannot be sure (it then
  /// may have read nothing): a call to the bus (any call()) brings
  /// everything the bus sent before its reply.
  bool receive();

  // --- service side ---

  /// Becomes primary owner of `name` (not queued); ServiceCallFailed when
  /// the bus refuses or another connection owns it.
  void request_name(const std::string& name);
  /// Calls `handler` for every method call to `path` (and, with
  /// `fallback`, to paths below it). InvalidArgument for a bad path,
  /// ServiceCallFailed when the path is taken.
  void register_object(const std::string& path, MethodHandler handler, bool fallback = false);
  /// Answers `call` with `values` (empty for a plain acknowledgement).
  void reply(const Message& call, const std::vector<TypedValue>& values = {});
  /// Answers `call` with the error `name` and `text`.
  void reply_error(const Message& call, const std::string& name, const std::string& text);
  /// Reads, writes and dispatches for up to `timeout_ms` (-1 waits without
  /// end); false once the connection is closed.
  bool process(int timeout_ms);

 private:
  struct Handlers;
  Connection(DBusConnection* connection);
  void drain();
  /// The text of the failure of `call` when the connection closed while
  /// waiting for its reply.
  static std::string closed_text(const Message& call);

  DBusConnection* connection_ = nullptr;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace qelo::dbus
