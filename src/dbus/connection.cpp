/*
 * Wraps a private libdbus connection used both to call services and to serve them. A Connection
 * owns its DBusConnection and a heap Handlers block, whose address libdbus keeps as callback data
 * for the signal filter and for each registered object path; the destructor removes both before
 * closing. Client calls wait in call() or are batched in call_all(), and after each wait drain()
 * dispatches queued messages, which is where the signal filter runs. Method calls reach
 * Handlers::on_message, which sets the dispatching flag that stops drain() and call_all() from
 * re-entering dispatch, and turns any exception into an error reply.
 */
#include "dbus/connection.h"

#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/tool_error.h"
#include "dbus/libdbus.h"

namespace qelo::dbus {
namespace {

/// The system bus when DBUS_SYSTEM_BUS_ADDRESS is unset (libdbus's default).
const char* kSystemBusDefaultAddress = "unix:path=/var/run/dbus/system_bus_socket";

// A DBusError that frees itself.
struct Error {
  DBusError error;
  Error() { libdbus().error_init(&error); }
  ~Error() { libdbus().error_free(&error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  bool set() const { return libdbus().error_is_set(&error); }
  // When libdbus set no error name, kFailed stands in, so the thrown text always starts with an
  // error name and a colon.
  [[noreturn]] void raise() const {
    std::string name = error.name ? error.name : kFailed;
    throw ServiceCallFailed(name + ": " + (error.message ? error.message : ""));
  }
};

// Sends an error reply from inside a handler; never throws.
void answer_failure(DBusConnection* connection, const Message& call, const std::string& name,
                    const std::string& text) {
  // A call flagged as expecting no reply gets no error reply either.
  if (call.no_reply_expected()) return;
  try {
    Message reply;
    // A MethodError may carry a name error_reply rejects with InvalidArgument; the reply is then
    // sent as kFailed, keeping the text.
    try {
      reply = Message::error_reply(call, name, text);
    } catch (const InvalidArgument&) {
      reply = Message::error_reply(call, kFailed, text);
    }
    libdbus().connection_send(connection, reply.get(), nullptr);
  } catch (...) {
    // Out of memory: the caller times out.
  }
}

}  // namespace

bool valid_bus_name(const std::string& name) { return accepts(libdbus().validate_bus_name, name); }

// Kept behind a unique_ptr so its address, held by libdbus as filter data and by each Entry as
// owner, stays the same when the Connection is moved.
struct Connection::Handlers {
  struct Entry {
    MethodHandler handler;
    Handlers* owner;
  };
  // Each Entry is the user data libdbus hands to on_message for its path; the map owns it until
  // the destructor unregisters the path.
  std::map<std::string, std::unique_ptr<Entry>> by_path;
  SignalHandler on_signal;
  bool filtering = false;  ///< the signal filter is installed
  // Set while a method handler runs; drain() then does nothing and call_all() refuses, because
  // libdbus dispatching is not re-entrant.
  bool dispatching = false;

  static DBusHandlerResult on_any(DBusConnection*, DBusMessage* message, void* data) {
    auto* self = static_cast<Handlers*>(data);
    if (self->on_signal && libdbus().message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL) {
      try {
        self->on_signal(Message(libdbus().message_ref(message)));
      } catch (...) {
        // No exception may cross libdbus's C frames.
      }
    }
    // Not handled, so libdbus goes on dispatching the message; the filter only watches.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  static DBusHandlerResult on_message(DBusConnection* connection, DBusMessage* message,
                                      void* data) {
    // Only method calls go to the handler; anything else falls through to libdbus.
    if (libdbus().message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    auto* entry = static_cast<Entry*>(data);
    Message call(libdbus().message_ref(message));
    // Only the outermost handler clears the flag, so a nested dispatch leaves it set for the
    // handler that encloses it.
    bool outer = !entry->owner->dispatching;
    entry->owner->dispatching = true;
    // No exception may cross libdbus's C frames.
    try {
      entry->handler(call);
    } catch (const MethodError& e) {
      answer_failure(connection, call, e.name(), e.what());
    } catch (const std::exception& e) {
      answer_failure(connection, call, kFailed, e.what());
    } catch (...) {
      answer_failure(connection, call, kFailed, "unknown failure");
    }
    if (outer) entry->owner->dispatching = false;
    // Handled even when the handler sent nothing; the caller then waits until its own time-out.
    return DBUS_HANDLER_RESULT_HANDLED;
  }
};

Connection::Connection(DBusConnection* connection)
    : connection_(connection), handlers_(std::make_unique<Handlers>()) {
  // libdbus ends the process when a bus connection is lost, by default.
  libdbus().connection_set_exit_on_disconnect(connection_, FALSE);
  // A larger message makes libdbus close the connection, and it stops reading while
  // kMaxBusQueuedBytes of messages wait unhandled.
  libdbus().connection_set_max_message_size(connection_, static_cast<long>(kMaxBusMessageBytes));
  libdbus().connection_set_max_received_size(connection_, kMaxBusQueuedBytes);
}

Connection Connection::open_bus(BusType type) {
  // libdbus reads the bus addresses from the environment once per process;
  // reading them here on every opening lets a changed address count.
  const char* address =
      std::getenv(type == BusType::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
  // An empty variable counts as unset.
  if (address && *address) return open_address(address);
  // The system bus without an address goes to its standard socket through open_address, which
  // registers the connection itself.
  if (type == BusType::System) return open_address(kSystemBusDefaultAddress);
  libdbus().threads_init_default();
  Error error;
  // Only the session bus without an address is left to libdbus's own search; bus_get_private
  // returns a connection already registered with the bus, so no bus_register follows.
  DBusConnection* connection = libdbus().bus_get_private(
      type == BusType::System ? DBUS_BUS_SYSTEM : DBUS_BUS_SESSION, &error.error);
  if (!connection) error.raise();
  return Connection(connection);
}

Connection Connection::open_address(const std::string& address) {
  libdbus().threads_init_default();
  Error error;
  DBusConnection* connection = libdbus().connection_open_private(address.c_str(), &error.error);
  if (!connection) error.raise();
  // Built before registering, so when bus_register fails and raise() throws, this Connection's
  // destructor still closes and releases the new connection.
  Connection result(connection);
  if (!libdbus().bus_register(connection, &error.error)) error.raise();
  return result;
}

// The moved-from object keeps a null connection_ and an empty handlers_, which makes its
// destructor return at once.
Connection::Connection(Connection&& other) noexcept
    : connection_(other.connection_), handlers_(std::move(other.handlers_)) {
  other.connection_ = nullptr;
}

// Swapping hands this object's old connection and handlers to `other`, whose destructor closes
// them.
Connection& Connection::operator=(Connection&& other) noexcept {
  std::swap(connection_, other.connection_);
  std::swap(handlers_, other.handlers_);
  return *this;
}

Connection::~Connection() {
  if (!connection_) return;
  // The filter and every object path are removed before closing, so libdbus calls no handler with
  // a Handlers block about to be freed.
  if (handlers_->filtering) {
    libdbus().connection_remove_filter(connection_, &Handlers::on_any, handlers_.get());
  }
  for (const auto& [path, entry] : handlers_->by_path) {
    libdbus().connection_unregister_object_path(connection_, path.c_str());
  }
  libdbus().connection_close(connection_);
  libdbus().connection_unref(connection_);
}

bool Connection::connected() const {
  return connection_ && libdbus().connection_get_is_connected(connection_);
}

std::string Connection::unique_name() const {
  // Empty while libdbus knows no unique name for the connection.
  const char* name = libdbus().bus_get_unique_name(connection_);
  return name ? name : "";
}

std::string Connection::closed_text(const Message& call) {
  return "the connection to the bus closed while waiting for the reply of " + call.destination() +
         " (the bus went away, or a message past " + std::to_string(kMaxBusMessageBytes) +
         " bytes arrived)";
}

Message Connection::call(const Message& call, int timeout_ms) {
  // Taken before the call, so a connection that closes during the wait can be told from one that
  // was already closed.
  const bool was_connected = connected();
  Error error;
  DBusMessage* reply = libdbus().connection_send_with_reply_and_block(connection_, call.get(),
                                                                      timeout_ms, &error.error);
  // Dispatches what arrived during the wait, running the signal handler and keeping the incoming
  // queue from growing; it does nothing inside a handler.
  drain();
  if (!reply) {
    // Instead of libdbus's own error for a lost connection, the failure names the call's
    // destination.
    if (was_connected && !connected()) {
      throw ServiceCallFailed(std::string(DBUS_ERROR_DISCONNECTED) + ": " + closed_text(call));
    }
    // No reply and no error set: reported as kFailed with "no reply".
    if (!error.set()) throw ServiceCallFailed(std::string(kFailed) + ": no reply");
    error.raise();
  }
  return Message(reply);
}

Json Connection::call_value(const Message& call, int timeout_ms) {
  return this->call(call, timeout_ms).reply_value(call.destination());
}

std::vector<Message> Connection::call_all(const std::vector<Message>& calls, int timeout_ms) {
  if (handlers_->dispatching) {
    throw std::logic_error("Connection::call_all cannot collect replies inside a handler");
  }
  // Owns one pending call; the destructor cancels and releases it both when something throws
  // midway and after its reply is taken. The vector is sized once and never grows, so no Pending
  // is copied.
  struct Pending {
    DBusPendingCall* call = nullptr;
    ~Pending() {
      if (!call) return;
      libdbus().pending_call_cancel(call);
      libdbus().pending_call_unref(call);
    }
  };
  const bool was_connected = connected();
  // With kDefaultTimeout the window is 25000 ms, the wait libdbus would apply itself; a timeout_ms
  // of 500 puts the deadline 500 ms after this line.
  const int window_ms = timeout_ms == kDefaultTimeout ? kLibdbusTimeoutMs : timeout_ms;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(window_ms);
  std::vector<Pending> pending(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!libdbus().connection_send_with_reply(connection_, calls[i].get(), &pending[i].call,
                                              timeout_ms)) {
      // A false return from send_with_reply is taken as out of memory.
      throw std::bad_alloc();
    }
    // A connection already closed gives no pending call at all.
    if (!pending[i].call) {
      throw ServiceCallFailed("org.freedesktop.DBus.Error.Disconnected: not connected");
    }
  }
  // Writes every queued call before any wait, so all of them are in flight together.
  libdbus().connection_flush(connection_);
  // libdbus times a pending call out only from a main loop, or while one
  // blocks on it (and then from the start of that wait): the window is
  // kept here, reading and dispatching (which completes the calls whose
  // replies came) until every call is answered or the window is over.
  const auto answered = [&] {
    for (const Pending& p : pending) {
      if (!libdbus().pending_call_get_completed(p.call)) return false;
    }
    return true;
  };
  // Replies already read (flushing reads too) are dispatched before any
  // wait: a read would wait for more.
  for (drain(); !answered(); drain()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A remaining time of zero or less means the window is over, and a false read_write means the
    // connection closed; either ends the wait, leaving unanswered calls not completed.
    if (left.count() <= 0 ||
        !libdbus().connection_read_write(connection_, static_cast<int>(left.count()))) {
      break;
    }
  }
  const bool closed = was_connected && !connected();
  std::vector<Message> replies;
  replies.reserve(calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    Message reply;
    // Only a completed call has a reply to steal; the others stay null.
    if (libdbus().pending_call_get_completed(pending[i].call)) {
      reply = Message(libdbus().pending_call_steal_reply(pending[i].call));
    }
    // libdbus answers the calls a closing connection leaves with NoReply.
    if (closed && (!reply || reply.error_name() == DBUS_ERROR_NO_REPLY)) {
      reply = Message::error_reply(calls[i], DBUS_ERROR_DISCONNECTED, closed_text(calls[i]));
    } else if (!reply) {
      reply = Message::error_reply(calls[i], DBUS_ERROR_NO_REPLY,
                                   "no reply from " + calls[i].destination() + " within " +
                                       std::to_string(window_ms) + " ms");
    }
    replies.push_back(std::move(reply));
  }
  return replies;
}

void Connection::send(const Message& message) {
  // A false return from connection_send is taken as out of memory; the flush writes the message
  // now rather than at the next read or write.
  if (!libdbus().connection_send(connection_, message.get(), nullptr)) throw std::bad_alloc();
  libdbus().connection_flush(connection_);
}

bool Connection::name_has_owner(const std::string& name, int timeout_ms) {
  Message request = Message::method_call(kBusName, kBusPath, kBusName, "NameHasOwner");
  request.append("s", name);
  // Any reply value other than boolean true counts as no owner.
  return call_value(request, timeout_ms) == Json(true);
}

void Connection::add_match(const std::string& rule, int timeout_ms) {
  Message request = Message::method_call(kBusName, kBusPath, kBusName, "AddMatch");
  request.append("s", rule);
  // The reply carries nothing; only the error call() may throw matters.
  call(request, timeout_ms);
}

void Connection::on_signal(SignalHandler handler) {
  handlers_->on_signal = std::move(handler);
  // The filter is installed once; a later handler only replaces the function it calls.
  if (handlers_->filtering) return;
  // No free function is given, because the Connection owns the Handlers block and removes the
  // filter before freeing it.
  if (!libdbus().connection_add_filter(connection_, &Handlers::on_any, handlers_.get(), nullptr)) {
    throw std::bad_alloc();
  }
  handlers_->filtering = true;
}

bool Connection::receive() {
  // What waits on the socket, or -1 when it cannot be told.
  const auto waiting = [this] {
    int fd = -1;
    int bytes = 0;
    // FIONREAD gives the bytes readable on the bus socket; a connection without a unix fd, or a
    // failing ioctl, gives -1.
    if (!libdbus().connection_get_unix_fd(connection_, &fd) || ::ioctl(fd, FIONREAD, &bytes) != 0) {
      return -1;
    }
    return bytes;
  };
  // Messages libdbus already read are dispatched first, since they no longer show in the socket
  // count.
  drain();
  int bytes = waiting();
  // With 20000 bytes waiting, at least kCaughtUpBytes (16384), receive() gives up at once; with
  // 3000 bytes the read loop starts.
  if (bytes < 0 || bytes >= kCaughtUpBytes) return false;
  for (int reads = 0; bytes > 0; ++reads) {
    // Each read takes a few KiB of what waits.
    if (reads == kMaxReceiveReads || !libdbus().connection_read_write(connection_, 0)) {
      return false;
    }
    drain();
    bytes = waiting();
    if (bytes < 0) return false;
  }
  // Reached only once the socket count dropped to zero.
  return true;
}

// Messages nobody waits for (the bus's NameAcquired signal, stray calls)
// pile up in the incoming queue of a connection that only makes calls;
// dispatching them keeps its memory flat. Not while a handler runs:
// dispatching is not re-entrant.
void Connection::drain() {
  if (handlers_->dispatching) return;
  // Each dispatch handles one message; DATA_REMAINS means more are queued, and any other status
  // stops the loop.
  while (libdbus().connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {
  }
}

void Connection::request_name(const std::string& name) {
  // A leading ':' marks a unique name, which only the bus assigns.
  if (!valid_bus_name(name) || name[0] == ':') {
    throw InvalidArgument("'" + name + "' is not a valid D-Bus well-known name");
  }
  Error error;
  // DO_NOT_QUEUE makes the bus answer at once instead of queuing this connection as a later owner,
  // so any result but primary or already owner means another connection holds the name.
  int result = libdbus().bus_request_name(connection_, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                          &error.error);
  if (error.set()) error.raise();
  if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
      result != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
    throw ServiceCallFailed(std::string(kFailed) + ": the name " + name +
                            " is owned by another connection");
  }
}

void Connection::register_object(const std::string& path, MethodHandler handler, bool fallback) {
  if (!accepts(libdbus().validate_path, path)) {
    throw InvalidArgument("'" + path + "' is not a valid D-Bus object path");
  }
  // Created before registering because libdbus keeps its address as user data; it is moved into
  // by_path only after registration succeeded, so a failure frees it.
  auto entry =
      std::make_unique<Handlers::Entry>(Handlers::Entry{std::move(handler), handlers_.get()});
  DBusObjectPathVTable vtable{};
  vtable.message_function = &Handlers::on_message;
  Error error;
  dbus_bool_t ok = fallback ? libdbus().connection_try_register_fallback(
                                  connection_, path.c_str(), &vtable, entry.get(), &error.error)
                            : libdbus().connection_try_register_object_path(
                                  connection_, path.c_str(), &vtable, entry.get(), &error.error);
  if (!ok) error.raise();
  handlers_->by_path[path] = std::move(entry);
}

void Connection::reply(const Message& call, const std::vector<TypedValue>& values) {
  // Nothing is sent for a call flagged as expecting no reply; send() flushes the answer at once.
  if (call.no_reply_expected()) return;
  Message answer = Message::method_return(call);
  answer.append(values);
  send(answer);
}

void Connection::reply_error(const Message& call, const std::string& name,
                             const std::string& text) {
  if (call.no_reply_expected()) return;
  send(Message::error_reply(call, name, text));
}

bool Connection::process(int timeout_ms) {
  // True while the connection is open; -1 waits for traffic without end.
  return libdbus().connection_read_write_dispatch(connection_, timeout_ms);
}

}  // namespace qelo::dbus
