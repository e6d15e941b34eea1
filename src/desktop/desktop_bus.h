// The D-Bus call layer as the desktop operations see it (DesktopBus): four
// primitives that address a service by its key in the selected service
// table, the application launcher chain, and calls on the standard
// services that stand in for the K desktop's (addressed by bus name).
//
// Plain values (arguments and replies) are JSON values: booleans, whole and
// real numbers, texts, lists, objects. Arguments are converted as the call
// layer's rules say (bool before int, whole numbers to 32-bit "i" with the
// range checked before anything is sent, reals to "d", texts to "s", lists
// to "as", anything else to its text). Replies come back as plain values:
// null for an empty reply, the value for a reply of one value, an array of
// the values for a reply of several; variants are unwrapped, dicts become
// objects (keys as text), arrays arrays.
//
// Failures: a D-Bus failure (no connection, no such service/object/member,
// an error reply, a time-out) raises ServiceCallFailed "{error name}: {text}";
// a key the table lacks raises Unexpected "'KEY'"; each primitive logs its
// failure at ERROR under "dbus_service.services" in its own words first.
//
// Operations reach the bus only through desktop_bus(), so tests can install
// a recording fake (install_desktop_bus) in place of the libdbus one.
// Threads: the server runs tool calls on its one tool worker, and only
// there is the layer used (the lookup of the user's session included);
// the thread that reads requests never calls it. install_desktop_bus() is
// for tests, before any call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "dbus/bus_type.h"
#include "dbus/typed_value.h"

namespace qelo::desktop {

/// Reply time-out of a call on a standard desktop service (the same wait as
/// the table's services get).
inline constexpr int kObjectCallTimeoutMs = 25000;

/// The reply time-out for a call that must be over by `deadline`: the
/// milliseconds left, at least 1 (libdbus takes 0 as its default).
int timeout_until(std::chrono::steady_clock::time_point deadline);

/// How long a desktop setting's write may take to be taken by the settings
/// service (GNOME's dconf, Xfce's xfconf): the shortest wait the tools that
/// write settings give the desktop's own settings program.
inline constexpr int kSettingsWriteTimeoutMs = 5000;

/// One method call on an object outside the service table (a standard
/// desktop service: MPRIS, NetworkManager, BlueZ, ...).
struct ObjectCall {
  ObjectCall(std::string service_, std::string path_, std::string interface_, std::string method_,
             std::vector<dbus::TypedValue> args_ = {})
      : service(std::move(service_)),
        path(std::move(path_)),
        interface(std::move(interface_)),
        method(std::move(method_)),
        args(std::move(args_)) {}

  std::string service;    ///< bus name
  std::string path;       ///< object path
  std::string interface;  ///< interface name
  std::string method;
  std::vector<dbus::TypedValue> args;  ///< sent with exactly these types
  /// When set, appended after `args` as a variant holding this value as
  /// its own type (the value of Properties.Set).
  std::optional<dbus::TypedValue> variant;
  int timeout_ms = kObjectCallTimeoutMs;
  /// Whether the bus may start the service for the call (D-Bus activation).
  bool activate = true;
};

/// The call of Properties.Get of `property` of `interface` on a standard
/// service's object (its reply: the value out of its variant).
ObjectCall property_read(const std::string& service, const std::string& path,
                         const std::string& interface, const std::string& property);

/// Which names list_names() answers.
enum class BusNames {
  Owned,        ///< the names that have an owner now (ListNames)
  Activatable,  ///< the names the bus can start (ListActivatableNames)
};

/// The call layer. Callers reach it through desktop_bus(), a DesktopBus&:
/// the defaults of the arguments below are this class's, and the
/// implementations declare none of their own.
class DesktopBus {
 public:
  virtual ~DesktopBus() = default;

  // --- The services of the table, addressed by key ---

  /// Calls `method` on the service of `service_key` (its table interface);
  /// the remote signature, where it can be learned, governs the sending.
  virtual Json send(const std::string& service_key, const std::string& method,
                    const std::vector<Json>& args = {},
                    dbus::BusType bus = dbus::BusType::Session) = 0;
  /// As send(), with the explicit D-Bus `signature` for the arguments.
  virtual Json send_with_signature(const std::string& service_key, const std::string& method,
                                   const std::string& signature, const std::vector<Json>& args = {},
                                   dbus::BusType bus = dbus::BusType::Session) = 0;
  /// Properties.Get of the table interface; the value out of its variant.
  virtual Json get_property(const std::string& service_key, const std::string& property_name,
                            dbus::BusType bus = dbus::BusType::Session) = 0;
  /// Properties.Set with the converted value as variant of its own type.
  virtual void set_property(const std::string& service_key, const std::string& property_name,
                            const Json& value, dbus::BusType bus = dbus::BusType::Session) = 0;
  /// The launcher chain (at most nine attempts of 5 s, session bus); true
  /// when one accepted `desktop_file`. Never fails.
  virtual bool launch_app(const std::string& desktop_file) = 0;

  // --- Any service, addressed by bus name ---
  // These have defaults for fakes that know only the table's services: a
  // bus that cannot be asked, so every call goes the K way.

  /// Whether `bus_name` has an owner on `bus` (one NameHasOwner round
  /// trip); nullopt when the bus cannot be reached or asked. Never logs,
  /// never fails.
  virtual std::optional<bool> name_has_owner(const std::string& bus_name, dbus::BusType bus);
  /// The names of `bus` that `which` says. Empty when the bus cannot be
  /// asked. Never logs, never fails.
  virtual std::vector<std::string> list_names(dbus::BusType bus, BusNames which);
  /// Calls a standard service's method (`call`) and returns the reply as
  /// send() does. A D-Bus failure raises ServiceCallFailed "{name}: {text}";
  /// a value that does not fit its type InvalidArgument. Not logged here:
  /// the operation says what failed in its own words.
  virtual Json call_object(const ObjectCall& call, dbus::BusType bus);
  /// Sends every call of `calls` before waiting for any reply: one round
  /// trip for all, in one window (the longest timeout_ms of them) however
  /// many never answer. One entry per call, in order: the reply as
  /// call_object() returns it, or nullopt for a call that failed (an error
  /// reply, a time-out, a reply past the bounds) and for all of them when
  /// the bus cannot be reached. Never logs, never fails. The default asks
  /// call_object() one call after another.
  virtual std::vector<std::optional<Json>> call_objects(const std::vector<ObjectCall>& calls,
                                                        dbus::BusType bus);

  /// Sends the signal `member` of `interface` from `path` with `args`
  /// (sent with exactly these types), to whoever listens for it: how a
  /// desktop's settings are told that a program changed them. Raises
  /// ServiceCallFailed when the bus cannot be reached, InvalidArgument for
  /// a bad name or value; not logged here.
  virtual void emit_signal(const std::string& path, const std::string& interface,
                           const std::string& member, const std::vector<dbus::TypedValue>& args,
                           dbus::BusType bus);

  // --- Built on the ones above ---

  /// Whether `name` has an owner on `bus`; false also when the bus cannot
  /// be asked.
  bool name_owned(const std::string& name, dbus::BusType bus);
  /// Whether `name` has an owner or can be activated on `bus`; nullopt
  /// when the bus cannot be asked.
  std::optional<bool> name_available(const std::string& name, dbus::BusType bus);
  /// Properties.Get of `property` of `interface` on a standard service's
  /// object, waiting `timeout_ms` for the reply; the value out of its
  /// variant. Fails as call_object().
  Json object_property(const std::string& service, const std::string& path,
                       const std::string& interface, const std::string& property, dbus::BusType bus,
                       int timeout_ms = kObjectCallTimeoutMs);
  /// Properties.GetAll of `interface` on a standard service's object: the
  /// properties by name, each value out of its variant. Fails as
  /// call_object().
  Json object_properties(const std::string& service, const std::string& path,
                         const std::string& interface, dbus::BusType bus);
  /// Properties.Set of `property` to `value` as the variant of `type` ("b",
  /// "s", "d"...). Fails as call_object().
  void set_object_property(const std::string& service, const std::string& path,
                           const std::string& interface, const std::string& property,
                           const std::string& type, const Json& value, dbus::BusType bus);
};

/// The bus the operations use: the libdbus layer unless a test installed
/// another.
DesktopBus& desktop_bus();

/// Installs `bus` in place of the libdbus layer (nullptr restores it). Tests
/// only; the caller keeps ownership.
void install_desktop_bus(DesktopBus* bus);

}  // namespace qelo::desktop
