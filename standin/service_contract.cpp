#include "service_contract.h"

#include <algorithm>
#include <set>

#include "dbus/typed_value.h"

namespace qelo::standin {

const char* const kLauncherNames[3] = {"org.tarvik.wex.StartManager1", "com.tarvik.SessionManager",
                                       "org.gnome.SessionManager"};

const MethodSpec* InterfaceSpec::method(std::string_view member) const {
  for (const auto& m : methods)
    if (m.name == member) return &m;
  return nullptr;
}

const PropertySpec* InterfaceSpec::property(std::string_view wanted) const {
  for (const auto& p : properties)
    if (p.name == wanted) return &p;
  return nullptr;
}

const InterfaceSpec* ObjectSpec::interface(std::string_view wanted) const {
  for (const auto& i : interfaces)
    if (i.name == wanted) return &i;
  return nullptr;
}

namespace {

bool is_well_known(std::string_view name) { return !name.empty() && name[0] != ':'; }

// Members per role. The control centre differs per generation: K31 has
// ShowModule and a two-text ShowPage, the later ones a one-text ShowPage.
InterfaceSpec role_interface(const std::string& role, const std::string& name, bool k31) {
  InterfaceSpec i{name, role, {}, {}};
  if (role == "WM") {
    i.methods = {{"GetCurrentWorkspaceBackgroundForMonitor", "s", "s"},
                 {"SetCurrentWorkspaceBackgroundForMonitor", "ss", ""}};
  } else if (role == "CALENDAR") {
    i.methods = {{"invoke", "ss", "s"}};
  } else if (role == "BLUETOOTH") {
    i.methods = {{"GetAdapters", "", "s"},
                 {"GetDevices", "s", "s"},
                 {"SetAdapterPowered", "sb", ""},
                 {"ClearUnpairedDevice", "", ""}};
  } else if (role == "NETWORK") {
    i.methods = {{"EnableDevice", "sb", ""}};
    i.properties = {{"Devices", "s", false}};
  } else if (role == "POWER") {
    i.methods = {{"SetMode", "s", ""}};
    i.properties = {{"Mode", "s", false}};
  } else if (role == "MUSIC") {
    i.methods = {{"Play", "", ""}, {"Pause", "", ""},    {"PlayPause", "", ""}, {"Stop", "", ""},
                 {"Next", "", ""}, {"Previous", "", ""}, {"Seek", "i", ""}};
    i.properties = {
        {"PlaybackStatus", "s", false}, {"Position", "x", false},  {"Volume", "d", true},
        {"CanControl", "b", false},     {"CanPlay", "b", false},   {"CanPause", "b", false},
        {"CanSeek", "b", false},        {"CanGoNext", "b", false}, {"CanGoPrevious", "b", false}};
  } else if (role == "MPRIS_ROOT") {
    i.methods = {{"Raise", "", ""}, {"Quit", "", ""}};
    i.properties = {{"Identity", "s", false},
                    {"DesktopEntry", "s", false},
                    {"CanQuit", "b", false},
                    {"CanRaise", "b", false}};
  } else if (role == "DOCK") {
    i.properties = {{"DisplayMode", "i", true}};
  } else if (role == "APPEARANCE") {
    i.methods = {{"List", "s", "s"}, {"SetMonitorBackground", "ss", ""}, {"Set", "ss", ""}};
    i.properties = {{"GlobalTheme", "s", false}, {"FontSize", "d", true}};
  } else if (role == "DISPLAY") {
    i.methods = {{"ListOutputNames", "", "as"},           {"SwitchMode", "is", ""},
                 {"SupportSetColorTemperature", "", "b"}, {"SetMethodAdjustCCT", "i", ""},
                 {"SetColorTemperature", "i", ""},        {"SetAndSaveBrightness", "sd", ""}};
    i.properties = {{"Primary", "s", false},
                    {"DisplayMode", "y", false},
                    {"Brightness", "a{sd}", false},
                    {"ColorTemperatureMode", "i", false},
                    {"ColorTemperatureManual", "i", false}};
  } else if (role == "NOTIFICATION") {
    i.methods = {{"SetSystemInfo", "ib", ""}, {"GetSystemInfo", "i", "b"}};
  } else if (role == "CTR_CENTER") {
    if (k31)
      i.methods = {{"Show", "", ""}, {"ShowModule", "s", ""}, {"ShowPage", "ss", ""}};
    else
      i.methods = {{"Show", "", ""}, {"ShowPage", "s", ""}};
  } else if (role == "SHUTDOWN") {
    i.methods = {{"Show", "", ""}};
  } else if (role == "LAUNCHER") {
    i.methods = {{"Launch", "s", "b"}, {"LaunchApplication", "s", "b"}, {"Start", "s", "b"}};
  } else if (role == "CONTROL") {
    i.methods = {{"SetProperty", "ssss", ""}, {"SetReply", "ssss", ""}, {"Fail", "ssss", ""},
                 {"Hang", "ss", ""},          {"Clear", "ss", ""},      {"Release", "s", ""},
                 {"Reset", "", ""},           {"CallLog", "", "s"},     {"ClearCallLog", "", ""},
                 {"State", "", "s"},          {"SetState", "s", ""},    {"Quit", "", ""}};
  }
  // START_MANAGER (K34 and later) and MIME: no member any caller uses.
  return i;
}

}  // namespace

Contract make_contract(const desktop::Generation& g) {
  Contract c;
  bool launcher_in_table[3] = {false, false, false};
  for (const auto& [key, record] : g.services) {
    ObjectSpec o{key, key == "POWER" ? Bus::System : Bus::Session, record.service, record.path, {}};
    std::string role = key;
    for (int n = 0; n < 3; ++n) {
      if (record.service == kLauncherNames[n]) {
        role = "LAUNCHER";
        launcher_in_table[n] = true;
      }
    }
    o.interfaces.push_back(role_interface(role, record.interface, g.is_k31));
    if (key == "MUSIC")
      o.interfaces.push_back(role_interface("MPRIS_ROOT", "org.mpris.MediaPlayer2", g.is_k31));
    c.objects.push_back(std::move(o));
  }
  const char* launcher_paths[3][2] = {
      {"/org/tarvik/wex/StartManager1", "org.tarvik.wex.StartManager1"},
      {"/com/tarvik/StartManager", "com.tarvik.StartManager"},
      {"/org/gnome/SessionManager", "org.gnome.SessionManager"}};
  for (int n = 0; n < 3; ++n) {
    if (launcher_in_table[n]) continue;
    c.objects.push_back({kLauncherNames[n],
                         Bus::Session,
                         kLauncherNames[n],
                         launcher_paths[n][0],
                         {role_interface("LAUNCHER", launcher_paths[n][1], g.is_k31)}});
  }
  c.objects.push_back({"CONTROL",
                       Bus::Session,
                       kControlName,
                       kControlPath,
                       {role_interface("CONTROL", kControlInterface, g.is_k31)}});
  return c;
}

const ObjectSpec* Contract::find(Bus bus, std::string_view destination,
                                 std::string_view path) const {
  for (const auto& o : objects) {
    if (o.bus != bus || o.path != path) continue;
    if (is_well_known(destination) && o.bus_name != destination) continue;
    return &o;
  }
  return nullptr;
}

std::vector<const ObjectSpec*> Contract::targets(std::string_view target) const {
  std::vector<const ObjectSpec*> found;
  for (const auto& o : objects)
    if (target == "*" || o.key == target || o.bus_name == target) found.push_back(&o);
  return found;
}

std::vector<std::string> Contract::bus_names(Bus bus) const {
  std::vector<std::string> names;
  for (const auto& o : objects)
    if (o.bus == bus && std::find(names.begin(), names.end(), o.bus_name) == names.end())
      names.push_back(o.bus_name);
  return names;
}

namespace {

void append_args(std::string& xml, const std::string& signature, const char* direction) {
  size_t n = 0;
  for (const auto& type : dbus::split_signature(signature).value_or(std::vector<std::string>{}))
    xml += "      <arg name=\"arg" + std::to_string(n++) + "\" type=\"" + type + "\" direction=\"" +
           direction + "\"/>\n";
}

const char* kStandardInterfaces =
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"props\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n";

}  // namespace

std::string introspection_xml(const Contract& contract, Bus bus, std::string_view destination,
                              std::string_view path) {
  std::string xml =
      "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
  xml += kStandardInterfaces;
  if (const ObjectSpec* o = contract.find(bus, destination, path)) {
    for (const auto& i : o->interfaces) {
      xml += "  <interface name=\"" + i.name + "\">\n";
      for (const auto& m : i.methods) {
        if (m.in.empty() && m.out.empty()) {
          xml += "    <method name=\"" + m.name + "\"/>\n";
          continue;
        }
        xml += "    <method name=\"" + m.name + "\">\n";
        append_args(xml, m.in, "in");
        append_args(xml, m.out, "out");
        xml += "    </method>\n";
      }
      for (const auto& p : i.properties)
        xml += "    <property name=\"" + p.name + "\" type=\"" + p.type + "\" access=\"" +
               (p.writable ? "readwrite" : "read") + "\"/>\n";
      xml += "  </interface>\n";
    }
  }
  std::string prefix(path);
  if (prefix != "/") prefix += '/';
  std::set<std::string> children;
  for (const auto& o : contract.objects) {
    if (o.bus != bus || (is_well_known(destination) && o.bus_name != destination)) continue;
    if (o.path.size() <= prefix.size() || o.path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = o.path.substr(prefix.size());
    children.insert(rest.substr(0, rest.find('/')));
  }
  for (const auto& child : children) xml += "  <node name=\"" + child + "\"/>\n";
  xml += "</node>\n";
  return xml;
}

}  // namespace qelo::standin
