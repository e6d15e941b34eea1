/*
 * Implements the desktop bus primitives over libdbus: keyed calls through the generation's service
 * table, plain object calls, batched calls, property access, signal emission, bus-name queries and
 * app launching. The system and session buses each keep a connection opened on first use, plus two
 * caches: introspected method signatures and watched name owners. A dropped connection clears both
 * caches. Keyed primitives run inside logged(), which logs a failure with its own prefix and
 * passes it on. Query helpers such as name_has_owner, list_names and call_objects instead turn
 * failures into empty or unanswered results.
 */
#include "desktop/libdbus_desktop_bus.h"

#include <algorithm>

#include "core/tool_error.h"
#include "dbus/introspection.h"

namespace qelo::desktop {
namespace {

using dbus::kBusName;
using dbus::kBusPath;
using dbus::kIntrospectableInterface;
using dbus::kPropertiesInterface;

/// The client library named in the launcher's success line.
const char* kLibraryName = "libdbus-1";

// Introspect failures that the method call itself would meet again after
// another full wait: they end the call instead of a fallback.
bool ends_the_call(const std::string& message) {
  // Matched as prefixes of the failure text. These errors end the call; any other error name makes
  // remote_signature fall back to nullopt.
  for (const char* name :
       {"org.freedesktop.DBus.Error.NoReply:", "org.freedesktop.DBus.Error.Timeout:",
        "org.freedesktop.DBus.Error.TimedOut:", "org.freedesktop.DBus.Error.Disconnected:"}) {
    if (message.rfind(name, 0) == 0) return true;
  }
  return false;
}

// Runs one primitive's body: a D-Bus failure is logged as `dbus_prefix` +
// {e}, any other as `other_prefix` + {e}; then the failure travels on (a
// failure that is no ToolError as Unexpected with its text).
template <class Body>
auto logged(const Logger& log, const std::string& dbus_prefix, const std::string& other_prefix,
            Body&& body) -> decltype(body()) {
  // The catch order decides the prefix: ServiceCallFailed first, then any ToolError, then any
  // other exception, which is rethrown as Unexpected carrying its what() text.
  try {
    return body();
  } catch (const ServiceCallFailed& e) {
    log.error(dbus_prefix + e.message());
    throw;
  } catch (const ToolError& e) {
    log.error(other_prefix + e.message());
    throw;
  } catch (const std::exception& e) {
    log.error(other_prefix + e.what());
    throw Unexpected(e.what());
  }
}

const ServiceRecord& lookup(const std::string& service_key) {
  const ServiceRecord* record = generation().find(service_key);
  // An unknown key fails as Unexpected, with the quoted key as its whole text.
  if (!record) throw Unexpected("'" + service_key + "'");
  return *record;
}

// Each JSON argument gets the D-Bus type that convert_plain_value picks for it; send may later
// replace these types.
std::vector<dbus::TypedValue> convert_all(const std::vector<Json>& args) {
  std::vector<dbus::TypedValue> converted;
  converted.reserve(args.size());
  for (const Json& arg : args) converted.push_back(dbus::convert_plain_value(arg));
  return converted;
}

// `converted` re-typed as the complete types of `signature`, or nullopt
// when the count differs or a value does not fit its type.
std::optional<std::vector<dbus::TypedValue>> retyped(const std::vector<dbus::TypedValue>& converted,
                                                     const std::string& signature) {
  // split_signature gives one complete type per argument. A signature that cannot be split, or a
  // count mismatch, rejects the retyping.
  auto types = dbus::split_signature(signature);
  if (!types || types->size() != converted.size()) return std::nullopt;
  std::vector<dbus::TypedValue> result;
  for (size_t i = 0; i < converted.size(); ++i) {
    // A truthy check_value result rejects the whole list, so one unfitting value sends every
    // argument with its plain type.
    if (dbus::check_value((*types)[i], converted[i].value)) return std::nullopt;
    result.push_back({(*types)[i], converted[i].value});
  }
  return result;
}

/// The message of a call on a standard service.
dbus::Message request_of(const ObjectCall& call) {
  dbus::Message request =
      dbus::Message::method_call(call.service, call.path, call.interface, call.method);
  request.append(call.args);
  if (call.variant) request.append_variant(call.variant->signature, call.variant->value);
  // With auto-start off, the bus does not start the service just to deliver this call.
  if (!call.activate) request.set_auto_start(false);
  return request;
}

}  // namespace

// launch_app tries these launchers in this order, each with every method from launcher_methods.
const std::vector<ServiceRecord>& launcher_chain() {
  static const std::vector<ServiceRecord> chain = {
      {"org.tarvik.wex.StartManager1", "/org/tarvik/wex/StartManager1",
       "org.tarvik.wex.StartManager1"},
      {"com.tarvik.SessionManager", "/com/tarvik/StartManager", "com.tarvik.StartManager"},
      {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"},
  };
  return chain;
}

const std::vector<std::string>& launcher_methods() {
  // Three launchers times three methods gives at most nine attempts per launch.
  static const std::vector<std::string> methods = {"Launch", "LaunchApplication", "Start"};
  return methods;
}

LibdbusDesktopBus::LibdbusDesktopBus(BusTimeouts timeouts) : timeouts_(timeouts) {}

// Cached signatures and owners belong to the old connection, so they are discarded with it.
void LibdbusDesktopBus::Bus::reset() {
  connection.reset();
  signatures.clear();
  owners.clear();
}

LibdbusDesktopBus::Bus& LibdbusDesktopBus::bus_for(dbus::BusType type) {
  return type == dbus::BusType::System ? system_ : session_;
}

LibdbusDesktopBus::Bus& LibdbusDesktopBus::connected(dbus::BusType type) {
  Bus& bus = bus_for(type);
  // A connection that has dropped is discarded with its caches and reopened within the same call.
  if (bus.connection && !bus.connection->connected()) bus.reset();
  // If open_bus fails, the exception propagates and the bus stays without a connection, so the
  // next call tries again.
  if (!bus.connection) bus.connection.emplace(dbus::Connection::open_bus(type));
  return bus;
}

LibdbusDesktopBus::Bus& LibdbusDesktopBus::connected_or_logged(dbus::BusType type) {
  try {
    return connected(type);
  } catch (const ToolError& e) {
    // Only connection failures are logged here; the exception still reaches the caller.
    log_.error("Failed to get DBus connection: " + e.message());
    throw;
  }
}

LibdbusDesktopBus::Bus* LibdbusDesktopBus::connected_quietly(dbus::BusType type) {
  try {
    // Any exception becomes nullptr, for callers that treat an unreachable bus as no answer.
    return &connected(type);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<bool> LibdbusDesktopBus::name_has_owner(const std::string& bus_name,
                                                      dbus::BusType type) {
  Bus* bus = connected_quietly(type);
  if (!bus) return std::nullopt;
  dbus::Connection& connection = *bus->connection;
  try {
    // The signals already delivered are read first; when more may be on
    // their way, the bus is asked, and what it says is kept.
    const bool caught_up = connection.receive();
    auto known = bus->owners.find(bus_name);
    if (known != bus->owners.end()) {
      // When receive reports that more signals may be pending, a cached answer may be stale, so
      // the bus is asked and the cache updated.
      if (!caught_up) known->second = connection.name_has_owner(bus_name, timeouts_.call_ms);
      return known->second;
    }
    // Follow the name from here on: the watch comes first, so no change
    // after the answer below is missed.
    bool watch = bus->owners.size() < kMaxWatchedNames && dbus::valid_bus_name(bus_name);
    if (watch) {
      // One handler is installed with the first watched name and serves all later ones. It
      // captures the Bus, a member of this object.
      if (bus->owners.empty()) {
        connection.on_signal([bus](const dbus::Message& signal) {
          if (signal.sender() != kBusName || signal.member() != "NameOwnerChanged") return;
          std::vector<dbus::TypedValue> args = signal.args();
          // NameOwnerChanged carries the name, the old owner and the new owner; an empty new owner
          // means the name was released.
          if (args.size() != 3 || !args[0].value.is_string() || !args[2].value.is_string()) return;
          auto followed = bus->owners.find(args[0].value.get<std::string>());
          if (followed != bus->owners.end()) {
            followed->second = !args[2].value.get_ref<const std::string&>().empty();
          }
        });
      }
      try {
        // arg0 narrows the rule to this one name, so each watched name adds one match rule.
        connection.add_match(std::string("type='signal',sender='") + kBusName + "',interface='" +
                                 kBusName + "',member='NameOwnerChanged',arg0='" + bus_name + "'",
                             timeouts_.call_ms);
      } catch (const ServiceCallFailed&) {
        watch = false;  // a bus that refuses more rules: asked every time
      }
    }
    const bool owned = connection.name_has_owner(bus_name, timeouts_.call_ms);
    // Only a watched name is cached; any other name is asked again next time.
    if (watch) bus->owners[bus_name] = owned;
    return owned;
  } catch (const std::exception&) {
    // Any failure is reported as unknown, not as false.
    return std::nullopt;
  }
}

std::vector<std::string> LibdbusDesktopBus::list_names(dbus::BusType type, BusNames which) {
  std::vector<std::string> names;
  Bus* bus = connected_quietly(type);
  if (!bus) return names;
  try {
    dbus::Message request = dbus::Message::method_call(
        kBusName, kBusPath, kBusName,
        which == BusNames::Activatable ? "ListActivatableNames" : "ListNames");
    Json reply = bus->connection->call_value(request, timeouts_.call_ms);
    // A reply that is not an array gives an empty list, and items that are not strings are
    // skipped.
    if (reply.is_array()) {
      for (const Json& name : reply) {
        if (name.is_string()) names.push_back(name.get<std::string>());
      }
    }
  } catch (const std::exception&) {
    // A failure gives the empty list, the same result as an unreachable bus.
    names.clear();
  }
  return names;
}

Json LibdbusDesktopBus::call_object(const ObjectCall& call, dbus::BusType type) {
  // Unlike call_objects, failures here propagate; a connection failure is logged first.
  dbus::Connection& connection = *connected_or_logged(type).connection;
  return connection.call_value(request_of(call), call.timeout_ms);
}

void LibdbusDesktopBus::emit_signal(const std::string& path, const std::string& interface,
                                    const std::string& member,
                                    const std::vector<dbus::TypedValue>& args, dbus::BusType type) {
  dbus::Message message = dbus::Message::signal(path, interface, member);
  message.append(args);
  // No reply is awaited. A connection failure propagates here without being logged, since
  // connected is used directly.
  connected(type).connection->send(message);
}

std::vector<std::optional<Json>> LibdbusDesktopBus::call_objects(
    const std::vector<ObjectCall>& calls, dbus::BusType type) {
  // One slot per call, with nullopt meaning unanswered, so results stay aligned with calls
  // whatever fails.
  std::vector<std::optional<Json>> replies(calls.size());
  Bus* bus = connected_quietly(type);
  // An empty batch sends nothing.
  if (!bus || calls.empty()) return replies;
  try {
    std::vector<dbus::Message> requests;
    // The batch waits as long as its slowest call and at least 1 ms: timeouts of 200 and 500 give
    // 500.
    int timeout_ms = 1;
    for (const ObjectCall& call : calls) {
      requests.push_back(request_of(call));
      timeout_ms = std::max(timeout_ms, call.timeout_ms);
    }
    std::vector<dbus::Message> answers = bus->connection->call_all(requests, timeout_ms);
    for (size_t i = 0; i < answers.size(); ++i) {
      // Error replies, and anything other than a method return, stay unanswered.
      if (answers[i].type() != DBUS_MESSAGE_TYPE_METHOD_RETURN) continue;
      try {
        replies[i] = answers[i].reply_value(calls[i].service);
      } catch (const ToolError&) {
        // A reply past the bounds: unanswered.
      }
    }
  } catch (const ToolError&) {
    // Nothing could be sent: unanswered.
  }
  return replies;
}

std::optional<std::string> LibdbusDesktopBus::remote_signature(Bus& bus,
                                                               const ServiceRecord& record,
                                                               const std::string& method) {
  // D-Bus names, paths and interfaces cannot contain a newline, so the joined key cannot collide.
  std::string key = record.service + "\n" + record.path + "\n" + record.interface;
  auto known = bus.signatures.find(key);
  if (known == bus.signatures.end()) {
    dbus::Message request = dbus::Message::method_call(record.service, record.path,
                                                       kIntrospectableInterface, "Introspect");
    Json xml;
    try {
      xml = bus.connection->call_value(request, timeouts_.call_ms);
    } catch (const ServiceCallFailed& e) {
      // A timeout or disconnect would likely strike the real call too, so the call ends here
      // rather than waiting twice. Other failures fall back to untyped arguments and are not
      // cached, so the next call introspects again.
      if (ends_the_call(e.message())) throw;
      return std::nullopt;
    }
    if (!xml.is_string()) return std::nullopt;
    auto methods =
        dbus::interface_method_signatures(xml.get_ref<const std::string&>(), record.interface);
    // The interface is not in the introspection data: fall back, without caching.
    if (!methods) return std::nullopt;
    known = bus.signatures.emplace(key, std::move(*methods)).first;
  }
  auto signature = known->second.find(method);
  // The interface is cached but lacks this method: fall back.
  if (signature == known->second.end()) return std::nullopt;
  return signature->second;
}

Json LibdbusDesktopBus::call(Bus& bus, const ServiceRecord& record, const std::string& method,
                             const std::vector<dbus::TypedValue>& args) {
  dbus::Message request =
      dbus::Message::method_call(record.service, record.path, record.interface, method);
  request.append(args);
  // Every keyed call uses the shared call timeout.
  return bus.connection->call_value(request, timeouts_.call_ms);
}

// Each primitive reaches the bus before it looks the key up, so an
// unreachable bus is reported as such whatever the key.

Json LibdbusDesktopBus::send(const std::string& service_key, const std::string& method,
                             const std::vector<Json>& args, dbus::BusType type) {
  // Prefers the remote signature from introspection. Falls back to the plain-converted types when
  // the method is unknown or the values do not fit that signature.
  return logged(log_, "DBus method call failed: ", "Unexpected error in dbus_send: ", [&] {
    Bus& bus = connected_or_logged(type);
    const ServiceRecord& record = lookup(service_key);
    std::vector<dbus::TypedValue> converted = convert_all(args);
    if (auto signature = remote_signature(bus, record, method)) {
      if (auto typed = retyped(converted, *signature)) converted = std::move(*typed);
    }
    return call(bus, record, method, converted);
  });
}

Json LibdbusDesktopBus::send_with_signature(const std::string& service_key,
                                            const std::string& method, const std::string& signature,
                                            const std::vector<Json>& args, dbus::BusType type) {
  return logged(log_, "DBus method call with signature failed: ",
                "Unexpected error in dbus_send_with_signature: ", [&] {
                  Bus& bus = connected_or_logged(type);
                  const ServiceRecord& record = lookup(service_key);
                  std::vector<dbus::TypedValue> converted = convert_all(args);
                  // Here the caller's signature is binding: an invalid one, or a count mismatch,
                  // fails instead of falling back.
                  auto types = dbus::split_signature(signature);
                  if (!types) {
                    throw InvalidArgument("'" + signature + "' is not a valid D-Bus signature");
                  }
                  if (types->size() != converted.size()) {
                    throw InvalidArgument("signature '" + signature + "' has " +
                                          std::to_string(types->size()) + " types for " +
                                          std::to_string(converted.size()) + " arguments");
                  }
                  for (size_t i = 0; i < converted.size(); ++i) {
                    converted[i].signature = (*types)[i];  // checked when appended
                  }
                  return call(bus, record, method, converted);
                });
}

Json LibdbusDesktopBus::get_property(const std::string& service_key,
                                     const std::string& property_name, dbus::BusType type) {
  return logged(log_, "Failed to get property " + property_name + " for " + service_key + ": ",
                "Unexpected error in dbus_get_property: ", [&] {
                  Bus& bus = connected_or_logged(type);
                  const ServiceRecord& record = lookup(service_key);
                  dbus::Message request = dbus::Message::method_call(record.service, record.path,
                                                                     kPropertiesInterface, "Get");
                  // Properties.Get takes the interface name and the property name, both as
                  // strings.
                  request.append({{"s", record.interface}, {"s", property_name}});
                  return bus.connection->call_value(request, timeouts_.call_ms);
                });
}

void LibdbusDesktopBus::set_property(const std::string& service_key,
                                     const std::string& property_name, const Json& value,
                                     dbus::BusType type) {
  logged(log_, "Failed to set property " + property_name + " for " + service_key + ": ",
         "Unexpected error in dbus_set_property: ", [&] {
           Bus& bus = connected_or_logged(type);
           const ServiceRecord& record = lookup(service_key);
           dbus::TypedValue converted = dbus::convert_plain_value(value);
           dbus::Message request =
               dbus::Message::method_call(record.service, record.path, kPropertiesInterface, "Set");
           request.append({{"s", record.interface}, {"s", property_name}});
           // The value goes as a variant typed by convert_plain_value.
           request.append_variant(converted.signature, converted.value);
           // The reply is waited for but not returned.
           bus.connection->call(request, timeouts_.call_ms);
         });
}

bool LibdbusDesktopBus::launch_app(const std::string& desktop_file) {
  try {
    // A session-bus failure here is logged twice: once by connected_or_logged and again by the
    // outer catch.
    dbus::Connection& bus = *connected_or_logged(dbus::BusType::Session).connection;
    for (const ServiceRecord& launcher : launcher_chain()) {
      for (const std::string& method : launcher_methods()) {
        std::string where = launcher.service + "." + method;
        try {
          dbus::Message request = dbus::Message::method_call(launcher.service, launcher.path,
                                                             launcher.interface, method);
          request.append("s", desktop_file);
          // launch_ms, not the call timeout, bounds each attempt.
          bus.call(request, timeouts_.launch_ms);
          log_.info(std::string("Successfully launched via ") + kLibraryName + " using " + where);
          return true;
        } catch (const ServiceCallFailed& e) {
          // A failed attempt gives only a debug line, and the next method or launcher follows.
          log_.debug("DBus method " + where + " failed: " + e.message());
        } catch (const std::exception& e) {
          log_.debug("Error calling " + where + ": " + e.what());
        }
      }
    }
    // Reached only after every launcher and method failed.
    log_.warning("All D-Bus services failed");
  } catch (const std::exception& e) {
    log_.error(std::string("D-Bus launch error: ") + e.what());
  } catch (...) {
    // Any other thrown object is caught too, so a failure ends as false.
    log_.error("D-Bus launch error: unknown failure");
  }
  return false;
}

DesktopBus& libdbus_desktop_bus() {
  // One instance for the process, created on first use.
  static LibdbusDesktopBus bus;
  return bus;
}

}  // namespace qelo::desktop
