#include "standin_server.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/tool_error.h"
#include "dbus/connection.h"
#include "service_behaviour.h"

namespace qelo::standin {
namespace {

using dbus::kIntrospectableInterface;
using dbus::kPropertiesInterface;
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* kUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr const char* kPropertyReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";

const char* bus_text(Bus bus) { return bus == Bus::System ? "system" : "session"; }

// The arguments of `call` as the log shows them: {"type", "value"} each,
// a variant as {"type": "v", "value": {"type": inner, "value": ...}}.
Json logged_args(const dbus::Message& call) {
  std::vector<dbus::TypedValue> values = call.args();
  Json out = Json::array();
  for (size_t i = 0; i < values.size(); ++i) {
    Json value = std::move(values[i].value);
    if (values[i].signature == "v") value = {{"type", call.inner_type(i)}, {"value", value}};
    out.push_back({{"type", values[i].signature}, {"value", value}});
  }
  return out;
}

// Raised inside a handler: answered as the D-Bus error `name`.
[[noreturn]] void fail_with(const char* name, const std::string& text) {
  throw dbus::MethodError(name, text);
}

std::vector<dbus::TypedValue> typed(const std::string& signature, const Json& values) {
  std::vector<std::string> types =
      dbus::split_signature(signature).value_or(std::vector<std::string>{});
  if (types.empty() && !signature.empty())
    fail_with(dbus::kInvalidArgs, "not a D-Bus signature: " + signature);
  if (values.size() != types.size())
    fail_with(dbus::kInvalidArgs,
              "expected " + std::to_string(types.size()) + " values for '" + signature + "'");
  std::vector<dbus::TypedValue> out;
  for (size_t i = 0; i < types.size(); ++i) {
    if (auto why = dbus::check_value(types[i], values[i])) fail_with(dbus::kInvalidArgs, *why);
    out.push_back({types[i], values[i]});
  }
  return out;
}

Json parse_json(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) fail_with(dbus::kInvalidArgs, "not JSON: " + text);
  return value;
}

}  // namespace

struct StandinServer::Impl {
  std::string version;
  Contract contract;
  DesktopState state;
  Controls controls;
  dbus::Connection session;
  std::unique_ptr<dbus::Connection> system;
  std::vector<std::string> released;  // bus names given up through Release
  bool quit = false;

  explicit Impl(const std::string& v)
      : version(v),
        contract(make_contract(desktop::make_generation(v))),
        state(initial_state(v)),
        session(dbus::Connection::open_bus(dbus::BusType::Session)) {
    try {
      system =
          std::make_unique<dbus::Connection>(dbus::Connection::open_bus(dbus::BusType::System));
    } catch (const ToolError& e) {
      std::fprintf(stderr,
                   "qelo-desktop-standin: no system bus, the power service is left out (%s)\n",
                   e.what());
    }
    serve(Bus::Session, session);
    if (system) serve(Bus::System, *system);
  }

  dbus::Connection* connection(Bus bus) { return bus == Bus::System ? system.get() : &session; }

  void serve(Bus bus, dbus::Connection& c) {
    c.register_object(
        "/", [this, bus, &c](const dbus::Message& m) { handle(bus, c, m); }, true);
    for (const auto& name : contract.bus_names(bus)) c.request_name(name);
  }

  // --- one incoming call --------------------------------------------------

  void handle(Bus bus, dbus::Connection& c, const dbus::Message& call) {
    const ObjectSpec* object = contract.find(bus, call.destination(), call.path());
    const bool control = object && object->key == "CONTROL";
    Json entry;
    if (!control) {
      entry = {{"bus", bus_text(bus)},
               {"key", object ? object->key : ""},
               {"destination", call.destination()},
               {"path", call.path()},
               {"interface", call.interface()},
               {"member", call.member()},
               {"signature", call.signature()},
               {"args", logged_args(call)}};
    }
    std::string outcome = "reply";
    try {
      if (!answer(bus, c, call, object)) outcome = "hang";
    } catch (const dbus::MethodError& e) {
      outcome = "error " + e.name();
      c.reply_error(call, e.name(), e.what());
    } catch (const Json::exception& e) {
      outcome = std::string("error ") + dbus::kInvalidArgs;
      c.reply_error(call, dbus::kInvalidArgs, e.what());
    } catch (const std::exception& e) {
      outcome = std::string("error ") + dbus::kFailed;
      c.reply_error(call, dbus::kFailed, e.what());
    }
    if (!control) {
      entry["outcome"] = outcome;
      controls.record(std::move(entry));
    }
  }

  // Answers `call`; false when an override says never to.
  bool answer(Bus bus, dbus::Connection& c, const dbus::Message& call, const ObjectSpec* object) {
    const std::string interface = call.interface(), member = call.member();
    if (interface == kIntrospectableInterface || (interface.empty() && member == "Introspect")) {
      if (member != "Introspect") fail_with(dbus::kUnknownMethod, "Unknown method " + member);
      if (object) {
        if (const Override* o = controls.find(object->key, {"Introspect"}))
          return apply(c, call, *o, "s");
      }
      c.reply(call, {{"s", introspection_xml(contract, bus, call.destination(), call.path())}});
      return true;
    }
    if (!object) fail_with(kUnknownObject, "Unknown object '" + call.path() + "'");
    if (interface == kPropertiesInterface) return properties(c, call, *object);

    const InterfaceSpec* iface = nullptr;
    const MethodSpec* method = nullptr;
    for (const auto& i : object->interfaces) {
      if (!interface.empty() && i.name != interface) continue;
      iface = &i;
      if ((method = i.method(member))) break;
    }
    if (!iface) fail_with(kUnknownInterface, "Unknown interface '" + interface + "'");
    if (!method)
      fail_with(dbus::kUnknownMethod,
                "Unknown method '" + member + "' or interface '" + interface + "'");
    if (call.signature() != method->in)
      fail_with(dbus::kInvalidArgs, "Invalid arguments '" + call.signature() + "' to call " +
                                        interface + "." + member + "(), expecting '" + method->in +
                                        "'");
    if (const Override* o = controls.find(object->key, {member}))
      return apply(c, call, *o, method->out);

    Json args = Json::array();
    for (auto& v : call.args()) args.push_back(std::move(v.value));
    Json out = iface->role == "CONTROL" ? control_call(member, args)
                                        : call_method(state, iface->role, member, args);
    c.reply(call, typed(method->out, out));
    return true;
  }

  bool apply(dbus::Connection& c, const dbus::Message& call, const Override& o,
             const std::string& out_signature) {
    (void)out_signature;
    switch (o.kind) {
      case Override::Kind::Hang: return false;
      case Override::Kind::Fail: throw dbus::MethodError(o.error_name, o.text);
      case Override::Kind::Reply: c.reply(call, o.values); return true;
    }
    return true;
  }

  bool properties(dbus::Connection& c, const dbus::Message& call, const ObjectSpec& object) {
    const std::string member = call.member(), sig = call.signature();
    std::vector<dbus::TypedValue> args = call.args();
    auto want = [&](const char* expected) {
      if (sig != expected)
        fail_with(dbus::kInvalidArgs, "Invalid arguments '" + sig + "' to call " +
                                          kPropertiesInterface + "." + member + "(), expecting '" +
                                          expected + "'");
    };
    static const InterfaceSpec kNoProperties{};
    auto find_interface = [&](const std::string& name) {
      if (name == kIntrospectableInterface || name == kPropertiesInterface ||
          name == "org.freedesktop.DBus.Peer")
        return &kNoProperties;
      const InterfaceSpec* i = object.interface(name);
      if (!i) fail_with(kUnknownInterface, "Unknown interface '" + name + "'");
      return i;
    };
    auto find_property = [&](const InterfaceSpec* i, const std::string& name) {
      const PropertySpec* p = i->property(name);
      if (!p) fail_with(dbus::kUnknownProperty, "Unknown property '" + name + "'");
      return p;
    };
    if (member == "Get") {
      want("ss");
      const InterfaceSpec* i = find_interface(args[0].value);
      const PropertySpec* p = find_property(i, args[1].value);
      if (const Override* o = controls.find(object.key, {"Get:" + p->name, p->name})) {
        if (o->kind != Override::Kind::Reply) return apply(c, call, *o, "v");
        dbus::Message reply = dbus::Message::method_return(call);
        reply.append_variant(o->values.at(0).signature, o->values.at(0).value);
        c.send(reply);
        return true;
      }
      dbus::Message reply = dbus::Message::method_return(call);
      reply.append_variant(p->type, get_property(state, i->role, p->name));
      c.send(reply);
      return true;
    }
    if (member == "Set") {
      want("ssv");
      const InterfaceSpec* i = find_interface(args[0].value);
      const PropertySpec* p = find_property(i, args[1].value);
      if (const Override* o = controls.find(object.key, {"Set:" + p->name, p->name})) {
        if (o->kind != Override::Kind::Reply) return apply(c, call, *o, "");
        c.reply(call);
        return true;
      }
      if (!p->writable) fail_with(kPropertyReadOnly, "Property '" + p->name + "' is read-only");
      const std::string type = call.inner_type(2);
      if (type != p->type)
        fail_with(dbus::kInvalidArgs, "Invalid type '" + type + "' for property '" + p->name +
                                          "', expecting '" + p->type + "'");
      put_property(state, i->role, p->name, args[2].value);
      c.reply(call);
      return true;
    }
    if (member == "GetAll") {
      want("s");
      const InterfaceSpec* i = find_interface(args[0].value);
      if (const Override* o = controls.find(object.key, {"GetAll"}))
        return apply(c, call, *o, "a{sv}");
      dbus::Message reply = dbus::Message::method_return(call);
      std::vector<std::pair<std::string, dbus::TypedValue>> entries;
      for (const auto& p : i->properties)
        entries.push_back({p.name, {p.type, get_property(state, i->role, p.name)}});
      reply.append_variant_dict(entries);
      c.send(reply);
      return true;
    }
    fail_with(dbus::kUnknownMethod, "Unknown method '" + member + "' of " + kPropertiesInterface);
  }

  // --- the control interface ----------------------------------------------

  std::vector<const ObjectSpec*> targets(const std::string& target) {
    auto found = contract.targets(target);
    if (found.empty()) fail_with(dbus::kInvalidArgs, "no object named " + target);
    return found;
  }

  Json control_call(const std::string& member, const Json& a) {
    Json none = Json::array();
    if (member == "SetProperty") {
      const std::string target = a[0], name = a[1], signature = a[3];
      Json value = parse_json(a[2]);
      for (const ObjectSpec* o : targets(target)) {
        for (const auto& i : o->interfaces) {
          const PropertySpec* p = i.property(name);
          if (!p) continue;
          controls.clear(o->key, "Get:" + name);
          if (signature.empty() || signature == p->type) {
            if (auto why = dbus::check_value(p->type, value)) fail_with(dbus::kInvalidArgs, *why);
            put_property(state, i.role, name, value);
          } else {
            controls.set(o->key, "Get:" + name,
                         {Override::Kind::Reply, typed(signature, Json::array({value})), "", ""});
          }
          return none;
        }
      }
      fail_with(dbus::kInvalidArgs, target + " has no property " + name);
    }
    if (member == "SetReply") {
      const std::string target = a[0], name = a[1];
      Override o{Override::Kind::Reply, typed(a[2], parse_json(a[3])), "", ""};
      for (const ObjectSpec* obj : targets(target)) controls.set(obj->key, name, o);
      return none;
    }
    if (member == "Fail") {
      const std::string target = a[0], name = a[1], error = a[2];
      if (!dbus_validate_error_name(error.c_str(), nullptr))
        fail_with(dbus::kInvalidArgs, "not a D-Bus error name: " + error);
      for (const ObjectSpec* obj : targets(target))
        controls.set(obj->key, name, {Override::Kind::Fail, {}, error, a[3]});
      return none;
    }
    if (member == "Hang") {
      for (const ObjectSpec* obj : targets(a[0]))
        controls.set(obj->key, a[1], {Override::Kind::Hang, {}, "", ""});
      return none;
    }
    if (member == "Clear") {
      const std::string target = a[0];
      if (target == "*")
        controls.clear("*", a[1].get<std::string>());
      else
        for (const ObjectSpec* obj : targets(target))
          controls.clear(obj->key, a[1].get<std::string>());
      return none;
    }
    if (member == "Release") {
      for (const ObjectSpec* obj : targets(a[0])) {
        if (obj->key == "CONTROL") continue;
        dbus::Connection* c = connection(obj->bus);
        if (!c) continue;
        dbus_bus_release_name(c->get(), obj->bus_name.c_str(), nullptr);
        released.push_back(obj->bus_name);
      }
      return none;
    }
    if (member == "Reset") {
      state = initial_state(version);
      controls.clear("*", "*");
      controls.clear_log();
      for (const auto& o : contract.objects) {
        for (const auto& name : released) {
          if (o.bus_name != name) continue;
          if (dbus::Connection* c = connection(o.bus)) c->request_name(name);
        }
      }
      released.clear();
      return none;
    }
    if (member == "CallLog") return Json::array({to_json_text(controls.log())});
    if (member == "ClearCallLog") {
      controls.clear_log();
      return none;
    }
    if (member == "State") return Json::array({to_json_text(state_report())});
    if (member == "SetState") {
      try {
        patch_state(state, parse_json(a[0]));
      } catch (const std::invalid_argument& e) {
        fail_with(dbus::kInvalidArgs, e.what());
      }
      return none;
    }
    if (member == "Quit") {
      quit = true;
      return none;
    }
    fail_with(dbus::kUnknownMethod, "Unknown method " + member);
  }

  // The state with what the status view shows beside it: the services and
  // whether their names are held, and where the wex-* stand-ins keep state.
  Json state_report() {
    Json report = state_to_json(state);
    Json services = Json::array();
    for (const auto& o : contract.objects) {
      if (o.key == "CONTROL") continue;
      bool owned = connection(o.bus) != nullptr;
      for (const auto& name : released) owned = owned && name != o.bus_name;
      services.push_back({{"key", o.key},
                          {"bus", bus_text(o.bus)},
                          {"name", o.bus_name},
                          {"path", o.path},
                          {"owned", owned}});
    }
    report["services"] = services;
    const char* dir = std::getenv("QELO_STANDIN_DIR");
    report["standin_dir"] = dir ? dir : "";
    return report;
  }

  // --- the loop ---------------------------------------------------------

  static int fd_of(dbus::Connection& c) {
    int fd = -1;
    dbus_connection_get_unix_fd(c.get(), &fd);
    return fd;
  }

  static bool pump(dbus::Connection& c) {
    if (!c.process(0)) return false;
    while (dbus_connection_get_dispatch_status(c.get()) == DBUS_DISPATCH_DATA_REMAINS)
      dbus_connection_dispatch(c.get());
    return c.connected();
  }

  void run(int stop_fd) {
    while (!quit) {
      pollfd fds[3] = {{fd_of(session), POLLIN, 0},
                       {system ? fd_of(*system) : -1, POLLIN, 0},
                       {stop_fd, POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;  // EINTR
      if (fds[2].revents) return;
      if (fds[0].revents && !pump(session)) return;
      if (fds[1].revents && system && !pump(*system)) system.reset();
    }
  }
};

StandinServer::StandinServer(const std::string& version) : impl_(std::make_unique<Impl>(version)) {}
StandinServer::~StandinServer() = default;
void StandinServer::run(int stop_fd) { impl_->run(stop_fd); }

}  // namespace qelo::standin
