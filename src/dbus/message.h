// Message: an owned reference to a libdbus DBusMessage, with the writer
// and the reader of plain values.
//
// Writing: append() checks every value against its D-Bus type first
// (typed_value.h) and throws InvalidArgument before the message is touched,
// so no bad value ever reaches libdbus. Names (bus names, paths, interfaces,
// members, error names) are validated likewise by the factories.
// Reading: args() and reply_value() turn the body into plain JSON values in
// one place: strings, object paths and signatures as texts; integers as
// whole numbers and doubles as reals (the two kept apart); booleans; arrays
// and structs as lists; dicts as objects (keys as text); variants
// unwrapped. Unix fds are closed and read as null. Whatever a peer sent,
// reading builds at most kMaxBusMessageValues values and
// kMaxBusMessageBytes bytes of text: a body past either is refused whole
// (ServiceCallFailed "org.freedesktop.DBus.Error.LimitsExceeded: ..."),
// and the reading stops there.
#pragma once

#include <dbus/dbus.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"
#include "dbus/typed_value.h"

namespace qelo::dbus {

/// The largest message a connection takes in (libdbus's own bound on what
/// it reads, set on every Connection), and the most bytes of text that
/// reading one body builds. No reply the server reads comes near it (an
/// Introspect document, a list of the bus's names: some KiB).
inline constexpr size_t kMaxBusMessageBytes = 8 << 20;
/// The most values that reading one body builds: every basic value, every
/// array, struct, dict and variant counts one, and so does a dict entry's
/// key. Bounds the memory of a body made of many small or deeply nested
/// elements (a 4-byte empty array read as a list costs far more than 4
/// bytes).
inline constexpr size_t kMaxBusMessageValues = 1 << 18;

class Message {
 public:
  Message() = default;
  /// Takes over one reference of `message` (may be null).
  explicit Message(DBusMessage* message) : message_(message) {}
  Message(const Message& other);
  Message& operator=(const Message& other);
  Message(Message&& other) noexcept : message_(other.message_) { other.message_ = nullptr; }
  Message& operator=(Message&& other) noexcept;
  ~Message();

  /// A method call; InvalidArgument when a name is not valid D-Bus.
  static Message method_call(const std::string& destination, const std::string& path,
                             const std::string& interface, const std::string& member);
  /// A signal from this connection's objects (no destination: every
  /// connection whose match rules take it sees it); InvalidArgument when
  /// a name is not valid D-Bus.
  static Message signal(const std::string& path, const std::string& interface,
                        const std::string& member);
  /// The (empty) method return for `call`.
  static Message method_return(const Message& call);
  /// An error reply for `call`; InvalidArgument when `name` is no valid
  /// error name. A text that is not valid UTF-8 is replaced by a notice.
  static Message error_reply(const Message& call, const std::string& name, const std::string& text);

  DBusMessage* get() const { return message_; }
  explicit operator bool() const { return message_ != nullptr; }

  int type() const;  ///< DBUS_MESSAGE_TYPE_METHOD_CALL, ...
  std::string path() const;
  std::string interface() const;
  std::string member() const;
  std::string sender() const;
  std::string destination() const;
  std::string signature() const;   ///< of the body ("" when empty)
  std::string error_name() const;  ///< of an error message
  bool no_reply_expected() const;
  /// Whether the bus may start the destination's service for this call
  /// (the default); false: a service not running makes the call fail.
  void set_auto_start(bool start);

  /// Appends `value` as the single complete `type`.
  void append(std::string_view type, const Json& value);
  /// Appends every value with its type; checks all of them before any is
  /// appended.
  void append(const std::vector<TypedValue>& values);
  /// Appends a variant holding `value` as `inner_type`.
  void append_variant(std::string_view inner_type, const Json& value);

  /// Appends an "a{sv}" whose variants hold each value as its own type
  /// (the answer of Properties.GetAll); checks every value first.
  void append_variant_dict(const std::vector<std::pair<std::string, TypedValue>>& entries);

  /// The body as values with their types, in order. A body past the bounds
  /// above raises ServiceCallFailed "org.freedesktop.DBus.Error.LimitsExceeded:
  /// the {message|reply} of {origin} holds more than ..." ({origin}:
  /// `origin`, or the sender when "").
  std::vector<TypedValue> args(const std::string& origin = "") const;
  /// The type of argument `index` as it travels, looking into a variant
  /// ("d" for a variant holding a double); "" when there is no such
  /// argument.
  std::string inner_type(size_t index) const;
  /// The body as a reply value: null when empty, the value when one, a
  /// list of the values when several. Bounded and failing as args().
  Json reply_value(const std::string& origin = "") const;

 private:
  DBusMessage* message_ = nullptr;
};

}  // namespace qelo::dbus
