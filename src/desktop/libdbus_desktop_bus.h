// LibdbusDesktopBus: the DesktopBus of the running server, on libdbus-1.
//
// It holds one connection per bus (session, system), each opened on first
// use and kept; a connection found closed (the bus went away) is opened
// anew on the next call. Services are addressed through the selected
// service table (generation.h); each call looks its service up anew.
//
// Sending without an explicit signature: the remote method's input
// signature is learned once by Introspect on (bus name, path, interface)
// and kept for the life of the connection; the converted arguments are then
// sent as those types where they fit (7 as "d" or "u", a text as "o"). When
// the object cannot be introspected, lacks the interface or the method, or
// the arguments do not fit that signature, the converted types are sent and
// the service decides. A time-out of Introspect is the call's failure (no
// second wait).
//
// Whether a bus name has an owner is asked once per name: the connection
// then follows that name's NameOwnerChanged signals, so later answers cost
// no round trip and still follow a service that appears or goes away.
// Before each answer every signal already delivered is read (until a read
// would block); when the connection cannot be sure it has them all (much
// was waiting, or a peer kept sending), the bus is asked instead and its
// answer kept. Names beyond kMaxWatchedNames are asked anew every time.
//
// Replies are bounded (dbus/message.h): one past kMaxBusMessageBytes or
// kMaxBusMessageValues fails its call with ServiceCallFailed naming the
// service, as any D-Bus failure of that call does.
//
// Time-outs: the four primitives wait libdbus's default (25 s) for a reply,
// each launcher attempt 5 s; tests may shorten both.
// Logging under "dbus_service.services", per the failure table of each
// primitive. Not thread-safe: the server uses it from its tool worker
// only (desktop_bus.h).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/log.h"
#include "dbus/connection.h"
#include "desktop/desktop_bus.h"
#include "desktop/generation.h"

namespace qelo::desktop {

/// How many bus names per bus have their owner followed by signal.
inline constexpr size_t kMaxWatchedNames = 64;

/// Reply time-out of the four primitives: libdbus's default, 25 s.
inline constexpr int kCallTimeoutMs = kObjectCallTimeoutMs;
/// Reply time-out of one launcher attempt.
inline constexpr int kLaunchTimeoutMs = 5000;

struct BusTimeouts {
  int call_ms = kCallTimeoutMs;
  int launch_ms = kLaunchTimeoutMs;
};

/// The launcher chain, tried in order, each with the launcher methods in
/// order ("Launch", "LaunchApplication", "Start"), all on the session bus.
const std::vector<ServiceRecord>& launcher_chain();
const std::vector<std::string>& launcher_methods();

class LibdbusDesktopBus : public DesktopBus {
 public:
  explicit LibdbusDesktopBus(BusTimeouts timeouts = {});

  Json send(const std::string& service_key, const std::string& method,
            const std::vector<Json>& args, dbus::BusType bus) override;
  Json send_with_signature(const std::string& service_key, const std::string& method,
                           const std::string& signature, const std::vector<Json>& args,
                           dbus::BusType bus) override;
  Json get_property(const std::string& service_key, const std::string& property_name,
                    dbus::BusType bus) override;
  void set_property(const std::string& service_key, const std::string& property_name,
                    const Json& value, dbus::BusType bus) override;
  bool launch_app(const std::string& desktop_file) override;
  std::optional<bool> name_has_owner(const std::string& bus_name, dbus::BusType bus) override;
  std::vector<std::string> list_names(dbus::BusType bus, BusNames which) override;
  Json call_object(const ObjectCall& call, dbus::BusType bus) override;
  std::vector<std::optional<Json>> call_objects(const std::vector<ObjectCall>& calls,
                                                dbus::BusType bus) override;
  void emit_signal(const std::string& path, const std::string& interface, const std::string& member,
                   const std::vector<dbus::TypedValue>& args, dbus::BusType bus) override;

 private:
  /// One bus: its shared connection and what was learned on it.
  struct Bus {
    std::optional<dbus::Connection> connection;
    /// "name\npath\ninterface" -> member -> input signature.
    std::map<std::string, std::map<std::string, std::string>> signatures;
    /// Bus name -> has an owner, for the names whose NameOwnerChanged the
    /// bus sends us (kMaxWatchedNames at most): kept true by the signals.
    std::map<std::string, bool> owners;
    /// Drops the connection and what was learned on it.
    void reset();
  };

  Bus& bus_for(dbus::BusType type);
  /// `type`'s bus with its connection open: opened on first use, and anew
  /// (what was learned dropped) when the bus went away. Raises the
  /// connection's failure when the bus cannot be reached; logs nothing.
  Bus& connected(dbus::BusType type);
  /// As connected(), logging "Failed to get DBus connection: {e}" first
  /// when the bus cannot be reached (_get_dbus_connection).
  Bus& connected_or_logged(dbus::BusType type);
  /// As connected(); nullptr (nothing logged) when the bus cannot be
  /// reached.
  Bus* connected_quietly(dbus::BusType type);
  std::optional<std::string> remote_signature(Bus& bus, const ServiceRecord& record,
                                              const std::string& method);
  Json call(Bus& bus, const ServiceRecord& record, const std::string& method,
            const std::vector<dbus::TypedValue>& args);

  BusTimeouts timeouts_;
  Logger log_{"dbus_service.services"};
  Bus session_;
  Bus system_;
};

/// The process's instance (what desktop_bus() answers unless a test
/// installed another).
DesktopBus& libdbus_desktop_bus();

}  // namespace qelo::desktop
