"""The stand-in desktop, checked from outside with dbus-send: every member
of the service contract with its signature per generation, introspection,
properties, the control interface, the wex-* stand-ins, the status view,
the run script's fallback, and the fixture's clean tear-down."""
import json
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET

from desktop_fixture import Desktop, DesktopTestCase, STANDIN_BIN, STANDIN_TOOLS, ROOT
from harness import BIN

COMMON = {
    "WM": ("com.tarvik.wm", "/com/tarvik/wm", "com.tarvik.wm"),
    "CALENDAR": ("com.tarvik.Calendar", "/", "com.tarvik.ExportedInterface"),
    "BLUETOOTH": ("com.tarvik.daemon.Bluetooth", "/com/tarvik/daemon/Bluetooth",
                  "com.tarvik.daemon.Bluetooth"),
    "NETWORK": ("com.tarvik.daemon.Network", "/com/tarvik/daemon/Network",
                "com.tarvik.daemon.Network"),
    "POWER": ("com.tarvik.system.Power", "/com/tarvik/system/Power", "com.tarvik.system.Power"),
    "MUSIC": ("org.mpris.MediaPlayer2.TarvikMusic", "/org/mpris/MediaPlayer2",
              "org.mpris.MediaPlayer2.Player"),
}
K31 = dict(COMMON, **{
    "DOCK": ("com.tarvik.wex.daemon.Dock", "/com/tarvik/wex/daemon/Dock", "com.tarvik.wex.daemon.Dock"),
    "APPEARANCE": ("com.tarvik.daemon.Appearance", "/com/tarvik/daemon/Appearance",
                   "com.tarvik.daemon.Appearance"),
    "DISPLAY": ("com.tarvik.daemon.Display", "/com/tarvik/daemon/Display", "com.tarvik.daemon.Display"),
    "NOTIFICATION": ("com.tarvik.wex.Notification", "/com/tarvik/wex/Notification",
                     "com.tarvik.wex.Notification"),
    "START_MANAGER": ("com.tarvik.SessionManager", "/com/tarvik/StartManager", "com.tarvik.StartManager"),
    "MIME": ("com.tarvik.daemon.Mime", "/com/tarvik/daemon/Mime", "com.tarvik.daemon.Mime"),
    "CTR_CENTER": ("com.tarvik.wex.ControlCenter", "/com/tarvik/wex/ControlCenter",
                   "com.tarvik.wex.ControlCenter"),
    "SHUTDOWN": ("com.tarvik.wex.shutdownFront", "/com/tarvik/wex/shutdownFront",
                 "com.tarvik.wex.shutdownFront"),
})
K34 = dict(COMMON, **{
    "DOCK": ("org.tarvik.wex.Dock1", "/org/tarvik/wex/Dock1", "org.tarvik.wex.daemon.Dock1"),
    "APPEARANCE": ("org.tarvik.wex.Appearance1", "/org/tarvik/wex/Appearance1",
                   "org.tarvik.wex.Appearance1"),
    "DISPLAY": ("org.tarvik.wex.Display1", "/org/tarvik/wex/Display1", "org.tarvik.wex.Display1"),
    "NOTIFICATION": ("org.tarvik.wex.Notification1", "/org/tarvik/wex/Notification1",
                     "org.tarvik.wex.Notification1"),
    "START_MANAGER": ("org.vantile.ApplicationManager1", "/org/vantile/ApplicationManager1",
                      "org.vantile.ApplicationManager1.Application"),
    "MIME": ("org.tarvik.wex.Mime1", "/org/tarvik/wex/Mime1", "org.tarvik.wex.Mime1"),
    "CTR_CENTER": ("org.tarvik.wex.ControlCenter1", "/org/tarvik/wex/ControlCenter1",
                   "org.tarvik.wex.ControlCenter1"),
    "SHUTDOWN": ("org.tarvik.wex.ShutdownFront1", "/org/tarvik/wex/ShutdownFront1",
                 "org.tarvik.wex.ShutdownFront1"),
})
LAUNCHERS = [
    ("org.tarvik.wex.StartManager1", "/org/tarvik/wex/StartManager1", "org.tarvik.wex.StartManager1"),
    ("com.tarvik.SessionManager", "/com/tarvik/StartManager", "com.tarvik.StartManager"),
    ("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"),
]

# (key, member, dbus-send arguments, reply signature): every method of the
# contract, with the argument types the desktop operations send.
METHODS = [
    ("APPEARANCE", "List", ["string:background"], "s"),
    ("APPEARANCE", "SetMonitorBackground", ["string:eDP-1", "string:/tmp/x.jpg"], ""),
    ("APPEARANCE", "Set", ["string:GlobalTheme", "string:tarvik.dark"], ""),
    ("WM", "GetCurrentWorkspaceBackgroundForMonitor", ["string:eDP-1"], "s"),
    ("DISPLAY", "ListOutputNames", [], "as"),
    ("DISPLAY", "SwitchMode", ["int32:1", "string:eDP-1"], ""),
    ("DISPLAY", "SupportSetColorTemperature", [], "b"),
    ("DISPLAY", "SetMethodAdjustCCT", ["int32:2"], ""),
    ("DISPLAY", "SetColorTemperature", ["int32:3500"], ""),
    ("DISPLAY", "SetAndSaveBrightness", ["string:eDP-1", "double:0.6"], ""),
    ("NOTIFICATION", "SetSystemInfo", ["int32:0", "boolean:true"], ""),
    ("BLUETOOTH", "GetAdapters", [], "s"),
    ("BLUETOOTH", "SetAdapterPowered", ["string:/org/bluez/hci0", "boolean:false"], ""),
    ("BLUETOOTH", "ClearUnpairedDevice", [], ""),
    ("NETWORK", "EnableDevice", ["string:/org/freedesktop/NetworkManager/Devices/3", "boolean:false"], ""),
    ("POWER", "SetMode", ["string:performance"], ""),
    ("SHUTDOWN", "Show", [], ""),
    ("CALENDAR", "invoke", ["string:CREATE", 'string:{"Title": "\\u5468\\u4f1a", "Description": "Qelo Ai \\u5468\\u4f1a", '
                            '"AllDay": false, "Type": 1, "Start": "2025-06-01T09:00:00", '
                            '"End": "2025-06-01T10:00:00", "Remind": "15"}'], "s"),
    ("MUSIC", "Play", [], ""),
    ("MUSIC", "Pause", [], ""),
    ("MUSIC", "Next", [], ""),
    ("MUSIC", "Previous", [], ""),
    ("MUSIC", "Seek", ["int32:5000"], ""),
]
# (key, property, value type, writable)
PROPERTIES = [
    ("APPEARANCE", "GlobalTheme", "s", False),
    ("APPEARANCE", "FontSize", "d", True),
    ("DISPLAY", "Primary", "s", False),
    ("DISPLAY", "DisplayMode", "y", False),
    ("DISPLAY", "Brightness", "a{sd}", False),
    ("DOCK", "DisplayMode", "i", True),
    ("NETWORK", "Devices", "s", False),
    ("POWER", "Mode", "s", False),
]
# Control-centre pages per generation: (member, arguments).
PAGES = {
    "31": [("ShowModule", ["string:bluetooth"]),
           ("ShowPage", ["string:network", "string:WirelessPage"]),
           ("ShowPage", ["string:keyboard", "string:System Language"])],
    "34": [("ShowPage", ["string:bluetooth"]), ("ShowPage", ["string:network/WirelessPage"]),
           ("ShowPage", ["string:keyboard/keyboardLanguage"])],
    "36": [("ShowPage", ["string:device/bluetooth"]), ("ShowPage", ["string:network/wireless3"]),
           ("ShowPage", ["string:system/langAndFormat"])],
}
TABLES = {"31": K31, "34": K34, "36": K34}

# -- dbus-send and its printed replies ----------------------------------------------

BASIC = {"string": "s", "int32": "i", "uint32": "u", "int16": "n", "uint16": "q",
         "int64": "x", "uint64": "t", "double": "d", "byte": "y", "boolean": "b",
         "object path": "o", "signature": "g"}


def parse_reply(text):
    """dbus-send --print-reply output -> list of (signature, value)."""
    lines = [l.strip() for l in text.splitlines()[1:] if l.strip()]
    pos = 0

    def value():
        nonlocal pos
        line = lines[pos]
        pos += 1
        if line.startswith("variant"):
            lines.insert(pos, line[len("variant"):].strip())
            sig, val = value()
            return "v", (sig, val)
        if line == "array [":
            items = []
            while lines[pos] != "]":
                items.append(value())
            pos += 1
            if items and items[0][0].startswith("{"):
                return "a" + items[0][0], {k: v for _, (k, v) in items}
            return "a" + (items[0][0] if items else "?"), [v for _, v in items]
        if line == "dict entry(":
            (ks, k), (vs, v) = value(), value()
            assert lines[pos] == ")", lines[pos]
            pos += 1
            return "{%s%s}" % (ks, vs), (k, v)
        for word, sig in BASIC.items():
            if line.startswith(word + " "):
                raw = line[len(word) + 1:]
                if sig in "sog":
                    return sig, raw[raw.index('"') + 1:raw.rindex('"')]
                if sig == "b":
                    return sig, raw == "true"
                return sig, float(raw) if sig == "d" else int(raw)
        raise AssertionError("cannot read %r" % line)

    values = []
    while pos < len(lines):
        values.append(value())
    return values


class BusError(Exception):
    def __init__(self, name, text):
        super().__init__("%s: %s" % (name, text))
        self.name = name


def send(desk, service, path, interface, member, args=(), system=False, timeout_ms=5000):
    """Calls with dbus-send; the reply as (signature, value) pairs, an
    introspection document (several lines) as [("s", text)]."""
    command = ["dbus-send", "--system" if system else "--session", "--print-reply",
               "--reply-timeout=%d" % timeout_ms, "--dest=" + service, path,
               interface + "." + member] + list(args)
    result = subprocess.run(command, env=desk.env(), capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        m = re.match(r"Error (\S+): (.*)", result.stderr.strip(), re.S)
        raise BusError(*m.groups()) if m else BusError("(no bus)", result.stderr.strip())
    if member == "Introspect":
        return [("s", result.stdout[result.stdout.index('"') + 1:result.stdout.rindex('"')])]
    return parse_reply(result.stdout)


def call(desk, table, key, member, args=()):
    service, path, interface = table[key]
    return send(desk, service, path, interface, member, args, system=key == "POWER")


def prop(desk, table, key, member, *args):
    service, path, interface = table[key]
    return send(desk, service, path, "org.freedesktop.DBus.Properties", member,
                ["string:" + interface] + list(args), system=key == "POWER")


def signature(values):
    return "".join(sig for sig, _ in values)


class ContractPerGeneration(unittest.TestCase):
    """Every member of the contract answers with its signature, on each
    generation's names; the control centre's pages take each generation's
    arguments; introspection shows the same signatures."""

    def test_each_generation(self):
        for version in ("31", "34", "36"):
            with self.subTest(version=version), Desktop(version) as desk:
                table = TABLES[version]
                for key, member, args, reply in METHODS:
                    with self.subTest(member=member):
                        self.assertEqual(signature(call(desk, table, key, member, args)), reply)
                for key, name, type_, _ in PROPERTIES:
                    with self.subTest(property=name):
                        [(sig, (inner, _))] = prop(desk, table, key, "Get", "string:" + name)
                        self.assertEqual((sig, inner), ("v", type_))
                for member, args in PAGES[version]:
                    self.assertEqual(call(desk, table, "CTR_CENTER", member, args), [])
                for service, path, interface in LAUNCHERS:
                    for member in ("Launch", "LaunchApplication", "Start"):
                        self.assertEqual(send(desk, service, path, interface, member,
                                              ["string:/usr/share/applications/a.desktop"]),
                                         [("b", True)])
                # Every name of the table is owned, also those no operation calls.
                for key, (service, path, _) in table.items():
                    send(desk, service, path, "org.freedesktop.DBus.Introspectable", "Introspect",
                         system=key == "POWER")
                # The other generations' page forms are refused.
                other = PAGES["34" if version == "31" else "31"][1]
                with self.assertRaises(BusError) as refused:
                    call(desk, table, "CTR_CENTER", *other)
                self.assertIn(refused.exception.name, ("org.freedesktop.DBus.Error.InvalidArgs",
                                                       "org.freedesktop.DBus.Error.UnknownMethod"))
                [(_, xml)] = send(desk, table["CTR_CENTER"][0], table["CTR_CENTER"][1],
                                  "org.freedesktop.DBus.Introspectable", "Introspect")
                self.assertEqual(introspected(xml, table["CTR_CENTER"][2])["ShowPage"],
                                 "ss" if version == "31" else "s")

    def test_introspection_gives_each_method_its_signature(self):
        with Desktop("34") as desk:
            wanted = {}
            for key, member, args, _ in METHODS:
                wanted.setdefault(key, {})[member] = "".join(
                    BASIC[a.split(":")[0]] for a in args)
            for key, members in wanted.items():
                service, path, interface = K34[key]
                [(_, xml)] = send(desk, service, path, "org.freedesktop.DBus.Introspectable",
                                  "Introspect", system=key == "POWER")
                found = introspected(xml, interface)
                for member, sig in members.items():
                    self.assertEqual(found[member], sig, (key, member))
            # Parents list their children, so tools can walk the tree.
            [(_, xml)] = send(desk, "org.tarvik.wex.Display1", "/org/tarvik",
                              "org.freedesktop.DBus.Introspectable", "Introspect")
            self.assertEqual([n.get("name") for n in ET.fromstring(xml).findall("node")], ["wex"])


def introspected(xml, interface):
    """member -> input signature of `interface` in an introspection document."""
    for node in ET.fromstring(xml).findall("interface"):
        if node.get("name") == interface:
            return {m.get("name"): "".join(a.get("type") for a in m.findall("arg")
                                           if a.get("direction", "in") == "in")
                    for m in node.findall("method")}
    raise AssertionError("no interface " + interface)


class ServicesBehave(DesktopTestCase):
    """The services check their calls as real ones would and keep state."""

    desktop_version = "34"

    def test_wrong_types_and_names_are_refused(self):
        cases = [
            (("DISPLAY", "SwitchMode", ["string:1", "string:eDP-1"]), "InvalidArgs"),
            (("DISPLAY", "SetAndSaveBrightness", ["string:eDP-1", "int32:1"]), "InvalidArgs"),
            (("DISPLAY", "SetAndSaveBrightness", ["string:VGA-9", "double:0.5"]), "InvalidArgs"),
            (("DISPLAY", "SetAndSaveBrightness", ["string:eDP-1", "double:1.5"]), "InvalidArgs"),
            (("POWER", "SetMode", ["string:turbo"]), "InvalidArgs"),
            (("BLUETOOTH", "SetAdapterPowered", ["string:/org/bluez/hci9", "boolean:true"]), "InvalidArgs"),
            (("CALENDAR", "invoke", ["string:CREATE", "string:not json"]), "InvalidArgs"),
            (("DISPLAY", "NoSuchMember", []), "UnknownMethod"),
        ]
        for (key, member, args), error in cases:
            with self.subTest(member=member, args=args):
                with self.assertRaises(BusError) as e:
                    call(self.desktop, K34, key, member, args)
                self.assertEqual(e.exception.name, "org.freedesktop.DBus.Error." + error)

    def test_properties_check_type_and_access(self):
        d = self.desktop
        prop(d, K34, "APPEARANCE", "Set", "string:FontSize", "variant:double:12.0")
        self.assertEqual(prop(d, K34, "APPEARANCE", "Get", "string:FontSize"), [("v", ("d", 12.0))])
        for args, error in [(("string:FontSize", "variant:int32:12"), "InvalidArgs"),
                            (("string:GlobalTheme", "variant:string:x"), "PropertyReadOnly"),
                            (("string:Nope", "variant:string:x"), "UnknownProperty")]:
            with self.assertRaises(BusError) as e:
                prop(d, K34, "APPEARANCE", "Set", *args)
            self.assertEqual(e.exception.name, "org.freedesktop.DBus.Error." + error)
        prop(d, K34, "DOCK", "Set", "string:DisplayMode", "variant:int32:1")
        [(sig, everything)] = prop(d, K34, "DISPLAY", "GetAll")
        self.assertEqual(sig, "a{sv}")
        self.assertEqual(everything["DisplayMode"], ("y", 2))
        self.assertEqual(everything["Brightness"], ("a{sd}", {"eDP-1": 0.8, "HDMI-1": 0.65}))
        self.assertEqual(d.state()["dock_mode"], 1)

    def test_state_follows_calls(self):
        d = self.desktop
        call(d, K34, "DISPLAY", "SwitchMode", ["int32:3", "string:HDMI-1"])
        call(d, K34, "DISPLAY", "SetAndSaveBrightness", ["string:HDMI-1", "double:0.3"])
        self.assertEqual(prop(d, K34, "DISPLAY", "Get", "string:Primary"), [("v", ("s", "HDMI-1"))])
        self.assertEqual(prop(d, K34, "DISPLAY", "Get", "string:DisplayMode"), [("v", ("y", 3))])
        [(_, ids)] = call(d, K34, "APPEARANCE", "List", ["string:background"])
        wallpapers = [w["Id"] for w in json.loads(ids)]
        call(d, K34, "APPEARANCE", "SetMonitorBackground", ["string:HDMI-1", "string:" + wallpapers[1]])
        self.assertEqual(call(d, K34, "WM", "GetCurrentWorkspaceBackgroundForMonitor",
                              ["string:HDMI-1"]), [("s", wallpapers[1])])
        [(_, (_, devices))] = prop(d, K34, "NETWORK", "Get", "string:Devices")
        self.assertEqual(json.loads(devices)["wireless"][0]["Path"],
                         "/org/freedesktop/NetworkManager/Devices/3")
        call(d, K34, "MUSIC", "Play")
        call(d, K34, "MUSIC", "Next")
        call(d, K34, "POWER", "SetMode", ["string:powersave"])
        call(d, K34, "CTR_CENTER", "ShowPage", ["string:bluetooth"])
        state = d.state()
        self.assertEqual((state["playback"], state["track"], state["power_mode"],
                          state["control_center_page"]), ("Playing", 1, "powersave", "bluetooth"))
        self.assertEqual(state["monitors"][1]["brightness"], 0.3)


class ControlInterface(DesktopTestCase):
    desktop_version = "36"

    def test_call_log_has_each_argument_type(self):
        d = self.desktop
        call(d, K34, "NOTIFICATION", "SetSystemInfo", ["int32:7", "boolean:true"])
        prop(d, K34, "APPEARANCE", "Set", "string:FontSize", "variant:double:12.0")
        prop(d, K34, "POWER", "Get", "string:Mode")
        [notify] = d.calls("NOTIFICATION")
        self.assertEqual((notify["member"], notify["signature"], notify["args"], notify["outcome"]),
                         ("SetSystemInfo", "ib", [{"type": "i", "value": 7},
                                                  {"type": "b", "value": True}], "reply"))
        [font] = d.calls("APPEARANCE", "FontSize")
        self.assertEqual(font["args"][2], {"type": "v", "value": {"type": "d", "value": 12.0}})
        [power] = d.calls("POWER")
        self.assertEqual((power["bus"], power["interface"], power["member"]),
                         ("system", "org.freedesktop.DBus.Properties", "Get"))
        self.assertEqual(len(d.calls()), 3)
        d.clear_calls()
        self.assertEqual(d.calls(), [])

    def test_fail_hang_reply_release(self):
        d = self.desktop
        d.fail("DISPLAY", "Primary", "com.example.Error.Boom", "屏幕服务出错")
        with self.assertRaises(BusError) as e:
            prop(d, K34, "DISPLAY", "Get", "string:Primary")
        self.assertEqual((e.exception.name, str(e.exception)),
                         ("com.example.Error.Boom", "com.example.Error.Boom: 屏幕服务出错"))
        d.hang("MUSIC", "Play")
        started = time.monotonic()
        with self.assertRaises(BusError) as e:
            send(d, *COMMON["MUSIC"], "Play", timeout_ms=300)
        self.assertEqual(e.exception.name, "org.freedesktop.DBus.Error.NoReply")
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(d.calls("MUSIC")[-1]["outcome"], "hang")
        d.set_reply("BLUETOOTH", "GetAdapters", "s", "not json")
        self.assertEqual(call(d, K34, "BLUETOOTH", "GetAdapters"), [("s", "not json")])
        d.set_property("DISPLAY", "Brightness", {"eDP-1": "bright"}, "a{ss}")
        self.assertEqual(prop(d, K34, "DISPLAY", "Get", "string:Brightness"),
                         [("v", ("a{ss}", {"eDP-1": "bright"}))])
        d.set_property("DISPLAY", "Primary", "HDMI-1")
        self.assertEqual(d.state()["primary"], "HDMI-1")
        d.fail("org.gnome.SessionManager", "*", "org.freedesktop.DBus.Error.AccessDenied", "no")
        with self.assertRaises(BusError):
            send(d, *LAUNCHERS[2], "Start", ["string:/a.desktop"])
        d.release("APPEARANCE")
        with self.assertRaises(BusError) as e:
            call(d, K34, "APPEARANCE", "List", ["string:background"])
        self.assertEqual(e.exception.name, "org.freedesktop.DBus.Error.ServiceUnknown")
        d.clear("DISPLAY")
        self.assertEqual(prop(d, K34, "DISPLAY", "Get", "string:Primary"), [("v", ("s", "HDMI-1"))])
        d.reset()
        self.assertEqual(signature(call(d, K34, "APPEARANCE", "List", ["string:background"])), "s")
        self.assertEqual(call(d, K34, "BLUETOOTH", "GetAdapters")[0][1][:1], "[")
        self.assertEqual(prop(d, K34, "DISPLAY", "Get", "string:Primary"), [("v", ("s", "eDP-1"))])
        send(d, *LAUNCHERS[2], "Start", ["string:/a.desktop"])

    def test_bad_control_requests_are_refused(self):
        d = self.desktop
        for method, args in [("Fail", ["DISPLAY", "Primary", "not an error name", "x"]),
                             ("SetReply", ["DISPLAY", "ListOutputNames", "as", "[1]"]),
                             ("SetReply", ["DISPLAY", "ListOutputNames", "s", "not json"]),
                             ("SetProperty", ["NOBODY", "Primary", '"x"', ""]),
                             ("SetState", ['{"monitors": 5}'])]:
            with self.subTest(method=method, args=args), self.assertRaises(Exception):
                d.control(method, *args)
        self.assertEqual(len(d.state()["monitors"]), 2)


class WexStandIns(DesktopTestCase):

    def run_tool(self, tool, *args, timeout=10):
        return subprocess.run([os.path.join(STANDIN_TOOLS, tool)] + list(args),
                              env=self.desktop.env(), capture_output=True, text=True, timeout=timeout)

    def test_dconfig_keeps_values_and_logs_argument_lists(self):
        organizer = ["-a", "org.tarvik.wex.file-manager", "-r",
                     "org.tarvik.wex.file-manager.desktop.organizer", "-k"]
        self.assertEqual(self.run_tool("wex-dconfig", "--get", *organizer, "organizeAction").stdout, "0\n")
        self.assertEqual(self.run_tool("wex-dconfig", "--set", *organizer, "enableOrganizer", "-v", "1").returncode, 0)
        dnd = ["set", "org.tarvik.wex.shell", "-r", "org.tarvik.wex.shell.notification", "dndMode", "-v", "true"]
        self.assertEqual(self.run_tool("wex-dconfig", *dnd).returncode, 0)
        self.assertEqual(self.desktop.dconfig_get("org.tarvik.wex.file-manager",
                                                  "org.tarvik.wex.file-manager.desktop.organizer",
                                                  "enableOrganizer"), "1")
        self.assertEqual(self.desktop.wex_calls("wex-dconfig")[-1], dnd)
        self.assertEqual(len(self.desktop.wex_calls("wex-dconfig")), 3)
        self.assertEqual(self.run_tool("wex-dconfig", "--get", "-a", "x").returncode, 2)

    def test_fault_rules(self):
        d = self.desktop
        d.wex_fault("wex-dconfig", 'if --get if organizeAction print "0"\nif --set exit 3 写入失败')
        r = self.run_tool("wex-dconfig", "--get", "-a", "a", "-r", "r", "-k", "organizeAction")
        self.assertEqual((r.returncode, r.stdout), (0, '"0"\n'))
        r = self.run_tool("wex-dconfig", "--set", "-a", "a", "-r", "r", "-k", "k", "-v", "1")
        self.assertEqual((r.returncode, r.stderr), (3, "写入失败\n"))
        d.wex_fault("wex-dconfig", "exit 1")
        r = self.run_tool("wex-dconfig", "--get", "-a", "a", "-r", "r", "-k", "dndMode")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", ""))
        d.wex_fault("wex-am", "hang")
        proc = subprocess.Popen([os.path.join(STANDIN_TOOLS, "wex-am"), "editor"], env=d.env())
        time.sleep(0.3)
        self.assertIsNone(proc.poll())
        proc.kill()  # the hanging process is the only one: nothing stays behind
        proc.wait()
        d.wex_fault("wex-am", None)
        r = self.run_tool("wex-am", "org.example.editor")
        self.assertEqual((r.returncode, r.stdout), (0, "wex-am: started org.example.editor\n"))
        self.assertEqual(d.wex_am_started(), ["org.example.editor"])
        env = dict(d.env(), QELO_STANDIN_WEX_AM="exit 5 no such application")
        r = subprocess.run([os.path.join(STANDIN_TOOLS, "wex-am"), "x"], env=env,
                           capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stderr), (5, "no such application\n"))


class StatusView(DesktopTestCase):
    desktop_version = "31"

    def test_status_prints_the_state_as_a_table(self):
        d = self.desktop
        send(d, *K31["DISPLAY"], "SetAndSaveBrightness", ["string:eDP-1", "double:0.42"])
        send(d, *K31["CTR_CENTER"], "ShowModule", ["string:bluetooth"])
        out = subprocess.run([STANDIN_BIN, "status"], env=d.env(), capture_output=True,
                             text=True, check=True).stdout
        self.assertIn('version "31"', out)
        self.assertRegex(out, r"monitor eDP-1 +primary, brightness 42%")
        self.assertRegex(out, r"control centre +showing bluetooth")
        self.assertRegex(out, r"power mode +balance")
        self.assertRegex(out, r"services +16 of 16 names held")


class FixtureTearDown(unittest.TestCase):

    def test_close_leaves_no_process_and_no_folder(self):
        desk = Desktop("34")
        pids, tmp = desk.pids(), desk.tmp
        self.assertEqual(len(pids), 3)
        desk.close()
        for pid in pids:
            self.assertFalse(alive(pid), pid)
        self.assertFalse(os.path.exists(tmp))

    def test_stand_in_ends_with_its_bus(self):
        desk = Desktop("34", system_bus=False)
        try:
            bus, standin = desk._procs[0], desk.standin
            bus.send_signal(signal.SIGTERM)
            standin.wait(10)
            self.assertEqual(standin.returncode, 0)
        finally:
            desk.close()

    def test_without_system_bus_power_is_absent(self):
        with Desktop("34", system_bus=False) as desk:
            with self.assertRaises(BusError):
                prop(desk, K34, "POWER", "Get", "string:Mode")
            self.assertEqual(signature(call(desk, K34, "DISPLAY", "ListOutputNames")), "as")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie still answers kill(0); it has ended all the same.
    with open("/proc/%d/stat" % pid) as f:
        return f.read().split(") ")[1][0] != "Z"


def processes_on_bus(address):
    """Processes whose environment names the bus at `address`."""
    found = []
    wanted = ("DBUS_SESSION_BUS_ADDRESS=" + address).encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if wanted in f.read().split(b"\0") and alive(int(pid)):
                    found.append(int(pid))
        except OSError:
            pass
    return found


class RunScriptFallback(unittest.TestCase):
    """scripts/standin-session.sh: the stand-in when no desktop answers,
    the desktop when one does."""

    SCRIPT = os.path.join(ROOT, "scripts", "standin-session.sh")
    INIT = ('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":'
            '"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}}\n')

    def run_script(self, env):
        home = tempfile.mkdtemp(prefix="qelo-home-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                "TMPDIR": home}
        base.update(env)
        return subprocess.run([self.SCRIPT, STANDIN_BIN, STANDIN_TOOLS, BIN], input=self.INIT,
                              env=base, capture_output=True, text=True, timeout=60), home

    def test_no_desktop_starts_the_stand_in_and_says_so_once(self):
        result, home = self.run_script({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
                                        "QELO_STANDIN_GENERATION": "31"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([json.loads(l)["id"] for l in result.stdout.splitlines()], [1])
        notes = [l for l in result.stderr.splitlines() if " - INFO - " not in l]
        self.assertEqual(len(notes), 1, notes)
        self.assertIn('using the stand-in desktop (version "31") on a private bus', notes[0])
        address = re.search(r"DBUS_SESSION_BUS_ADDRESS=(\S+)", notes[0]).group(1)
        path = re.match(r"unix:path=([^,]+)", address).group(1)
        self.assertFalse(os.path.exists(path))  # the private bus is gone
        self.assertEqual([n for n in os.listdir(home) if n.startswith("qelo-standin.")], [])
        time.sleep(0.2)
        self.assertEqual(processes_on_bus(address), [])

    def test_the_bus_and_stand_in_end_when_the_script_dies_by_any_signal(self):
        for sig in (signal.SIGKILL, signal.SIGTERM):
            home = tempfile.mkdtemp(prefix="qelo-home-")
            self.addCleanup(subprocess.run, ["rm", "-rf", home])
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": home,
                   "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
            proc = subprocess.Popen([self.SCRIPT, STANDIN_BIN, STANDIN_TOOLS, BIN],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env)
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                self.addCleanup(stream.close)  # the orphaned server ends with its input
            note = ""
            watchdog = threading.Timer(60, proc.kill)  # a script that never notes fails, not hangs
            watchdog.start()
            while "using the stand-in desktop" not in note:
                note = proc.stderr.readline().decode()
                self.assertTrue(note, "the script ended before its note")
            watchdog.cancel()
            address = re.search(r"DBUS_SESSION_BUS_ADDRESS=(\S+)", note).group(1)
            path = re.match(r"unix:path=([^,]+)", address).group(1)

            def helpers():  # the stand-in (the server, orphaned, is not one)
                def program(pid):
                    try:
                        return os.readlink("/proc/%d/exe" % pid)
                    except OSError:  # ended meanwhile
                        return None
                return [p for p in processes_on_bus(address)
                        if program(p) not in (None, os.path.realpath(BIN))]
            self.assertTrue(helpers())
            proc.send_signal(sig)
            proc.wait(timeout=60)
            deadline = time.monotonic() + 5
            while (helpers() or os.path.exists(path)) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(helpers(), [], signal.Signals(sig).name)
            self.assertFalse(os.path.exists(path), signal.Signals(sig).name)
            while [n for n in os.listdir(home) if n.startswith("qelo-standin.")] and \
                    time.monotonic() < deadline + 1:
                time.sleep(0.05)
            self.assertEqual([n for n in os.listdir(home) if n.startswith("qelo-standin.")], [])

    def test_a_desktop_on_the_session_bus_is_used(self):
        with Desktop("34") as desk:
            result, _ = self.run_script({"DBUS_SESSION_BUS_ADDRESS": desk.session_address})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("stand-in", result.stderr)
        self.assertEqual([json.loads(l)["id"] for l in result.stdout.splitlines()], [1])


if __name__ == "__main__":
    unittest.main()
