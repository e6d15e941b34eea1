"""The real-desktop fixture comes up and each daemon answers what the
desktop tools' counterparts need (tests/REAL_DESKTOP.md). These run the
daemons only, not the server. Skipped when a daemon is not installed
(scripts/deps.sh test installs them)."""
import os
import tempfile
import time
import unittest
from unittest import mock

import real_desktop as rd
from real_desktop import RealDesktop

MISSING = rd.missing_programs()
MODE = "1024x768@60.000"
# Seconds a player's position may run on between two reads while playing.
PLAYING_SLACK = 5.0


@unittest.skipIf(MISSING, "real-desktop daemons not installed: %s (scripts/deps.sh test)"
                 % ", ".join(MISSING))
class Daemons(unittest.TestCase):
    """One desktop with every part for the class."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = RealDesktop()

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()
        super().tearDownClass()

    def prop(self, bus, dest, path, iface, name):
        return self.desk.get_property(bus, dest, path, iface, name)

    def test_power_profiles(self):
        get = lambda: self.prop("system", rd.POWER, rd.POWER_PATH, rd.POWER,  # noqa: E731
                                "ActiveProfile")
        profiles = self.prop("system", rd.POWER, rd.POWER_PATH, rd.POWER, "Profiles")
        self.assertEqual(sorted(p["Profile"]["data"] for p in profiles),
                         ["balanced", "performance", "power-saver"])
        self.assertEqual(get(), "balanced")
        for profile in ("performance", "power-saver", "balanced"):
            self.desk.set_property("system", rd.POWER, rd.POWER_PATH, rd.POWER,
                                   "ActiveProfile", "s", profile)
            self.assertEqual(get(), profile)
        with self.assertRaisesRegex(rd.RealDesktopError, "Invalid profile name"):
            self.desk.set_property("system", rd.POWER, rd.POWER_PATH, rd.POWER,
                                   "ActiveProfile", "s", "turbo")
        self.assertEqual(get(), "balanced")

    def test_network_wireless(self):
        get = lambda name: self.prop("system", rd.NM, rd.NM_PATH, rd.NM, name)  # noqa: E731
        self.assertTrue(get("WirelessHardwareEnabled"))
        self.assertTrue(get("WirelessEnabled"))
        for on in (False, True):
            self.desk.set_property("system", rd.NM, rd.NM_PATH, rd.NM, "WirelessEnabled", "b",
                                   "true" if on else "false")
            self.assertEqual(get("WirelessEnabled"), on)

    def test_music_player(self):
        def player(method, signature="", *args):
            self.desk.call("session", rd.PLAYER, rd.MPRIS_PATH, rd.MPRIS_PLAYER, method,
                           signature, *args)

        self.assertEqual(self.desk.player("PlaybackStatus"), "Paused")
        self.assertEqual(self.desk.player("Metadata")["xesam:title"]["data"], "a.wav")
        # Seek is relative, in microseconds, typed x: an i is refused.
        with self.assertRaisesRegex(rd.RealDesktopError, "does not match expected type"):
            player("Seek", "i", 5000000)
        start = self.desk.player("Position")
        player("Seek", "x", 5000000)
        self.assertAlmostEqual(self.desk.player("Position"), start + 5000000, delta=200000)
        player("Play")
        self.assertEqual(self.desk.player("PlaybackStatus"), "Playing")
        player("Pause")
        self.assertEqual(self.desk.player("PlaybackStatus"), "Paused")
        position = self.desk.player("Position")
        self.assertGreaterEqual(position, start + 5000000 - 200000)
        self.assertLess(position, start + 5000000 + PLAYING_SLACK * 1e6)
        player("Next")
        self.assertEqual(self._title("b.wav"), "b.wav")
        player("Previous")
        self.assertEqual(self._title("a.wav"), "a.wav")

    def _title(self, expected):
        # The player changes track asynchronously.
        deadline = time.monotonic() + rd.CALL_TIMEOUT
        while True:
            title = self.desk.player("Metadata").get("xesam:title", {}).get("data")
            if title == expected or time.monotonic() > deadline:
                return title
            time.sleep(rd.POLL_INTERVAL)

    def test_display(self):
        both = [("Meta-0", MODE), ("Meta-1", MODE)]
        state = self.desk.monitors()
        self.assertEqual([m["connector"] for m in state["monitors"]], ["Meta-0", "Meta-1"])
        self.assertEqual([(lm["x"], lm["connectors"]) for lm in state["logical"]],
                         [(0, ["Meta-0"]), (1024, ["Meta-1"])])
        try:
            # Copy: both monitors in one logical monitor.
            self.desk.apply_monitors([(0, 0, 1.0, True, both)])
            self.assertEqual([lm["connectors"] for lm in self.desk.monitors()["logical"]],
                             [["Meta-0", "Meta-1"]])
            # One screen: the other is off (no current mode).
            self.desk.apply_monitors([(0, 0, 1.0, True, [("Meta-1", MODE)])])
            state = self.desk.monitors()
            self.assertEqual([lm["connectors"] for lm in state["logical"]], [["Meta-1"]])
            self.assertEqual([m["current_mode"] for m in state["monitors"]], [None, MODE])
            # A stale serial is refused.
            with self.assertRaisesRegex(rd.RealDesktopError, "Access denied"):
                self.desk.call("session", rd.DISPLAY_CONFIG, rd.DISPLAY_CONFIG_PATH,
                               rd.DISPLAY_CONFIG, "ApplyMonitorsConfig",
                               "uua(iiduba(ssa{sv}))a{sv}", state["serial"] + 1, 1, 1,
                               0, 0, 1.0, 0, "true", 1, "Meta-0", MODE, 0, 0)
        finally:  # extend again
            self.desk.apply_monitors([(0, 0, 1.0, True, both[:1]),
                                      (1024, 0, 1.0, False, both[1:])])
        self.assertEqual(len(self.desk.monitors()["logical"]), 2)

    def test_settings_through_dconf(self):
        cases = [("org.gnome.desktop.interface", "color-scheme", "'prefer-dark'"),
                 ("org.gnome.desktop.interface", "text-scaling-factor", "1.25"),
                 ("org.gnome.desktop.notifications", "show-banners", "false"),
                 ("org.gnome.settings-daemon.plugins.color", "night-light-enabled", "true")]
        for schema, key, value in cases:
            with self.subTest(key=key):
                self.desk.gsettings_set(schema, key, value)
                self.assertEqual(self.desk.gsettings_get(schema, key), value)
        # Written by dconf-service into the temp home.
        self.assertTrue(os.path.getsize(os.path.join(self.desk.config_home, "dconf", "user")))
        self.desk.gsettings_set("org.gnome.desktop.interface", "color-scheme", "'default'")
        self.assertEqual(self.desk.gsettings_get("org.gnome.desktop.interface", "color-scheme"),
                         "'default'")

    def test_bluez_mock(self):
        [objects] = self.desk.call("system", rd.BLUEZ, "/", "org.freedesktop.DBus.ObjectManager",
                                   "GetManagedObjects")
        adapters = [path for path, ifaces in objects.items() if "org.bluez.Adapter1" in ifaces]
        self.assertEqual(adapters, [rd.BLUEZ_ADAPTER])
        for on in (False, True):
            self.desk.set_property("system", rd.BLUEZ, rd.BLUEZ_ADAPTER, "org.bluez.Adapter1",
                                   "Powered", "b", "true" if on else "false")
            self.assertEqual(self.prop("system", rd.BLUEZ, rd.BLUEZ_ADAPTER,
                                       "org.bluez.Adapter1", "Powered"), on)

    def test_logind_mock(self):
        session = "org.freedesktop.login1.Session"
        self.assertEqual(self.prop("system", rd.LOGIND, rd.LOGIND_SESSION, session, "Id"), "c1")
        self.assertTrue(self.prop("system", rd.LOGIND, rd.LOGIND_SESSION, session, "Active"))
        [sessions] = self.desk.call("system", rd.LOGIND, "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "ListSessions")
        self.assertEqual([s[4] for s in sessions], [rd.LOGIND_SESSION])
        self.desk.call("system", rd.LOGIND, rd.LOGIND_SESSION, session, "SetBrightness", "ssu",
                       "backlight", "intel_backlight", 300)
        [calls] = self.desk.call("system", rd.LOGIND, rd.LOGIND_SESSION,
                                 "org.freedesktop.DBus.Mock", "GetCalls")
        self.assertEqual([(c[1], [a["data"] for a in c[2]]) for c in calls],
                         [("SetBrightness", ["backlight", "intel_backlight", 300])])

    def test_calendar(self):
        event = ("BEGIN:VEVENT\r\nUID:qelo-fixture-1\r\nDTSTAMP:20250101T000000Z\r\n"
                 "DTSTART:20250102T100000Z\r\nDTEND:20250102T110000Z\r\nSUMMARY:周会\r\n"
                 "END:VEVENT\r\n")
        self.assertEqual(self.desk.create_event(event), ["qelo-fixture-1"])
        [stored] = [e for e in self.desk.calendar_events() if "UID:qelo-fixture-1" in e]
        self.assertIn("SUMMARY:周会", stored)
        # Kept in the temp home.
        ics = os.path.join(self.desk.data_home, "evolution", "calendar", "system", "calendar.ics")
        deadline = time.monotonic() + rd.CALL_TIMEOUT
        while time.monotonic() < deadline:
            with open(ics, encoding="utf-8") as f:
                if "qelo-fixture-1" in f.read():
                    break
            time.sleep(rd.POLL_INTERVAL)
        else:
            self.fail("the event is not in %s" % ics)


@unittest.skipIf(rd.missing_programs({"power"}), "power-profiles-daemon or polkitd missing")
class Parts(unittest.TestCase):

    def test_only_the_parts_asked_for_and_all_stopped(self):
        with RealDesktop(parts={"power"}) as desk:
            self.assertEqual(sorted(desk.pids()), ["polkitd", "power-profiles-daemon",
                                                   "session-bus", "system-bus"])
            self.assertEqual({n for n in desk.names("session") if not n.startswith(":")},
                             {"org.freedesktop.DBus"})
            env = desk.env(EXTRA="1", PATH=None)
            for key in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
                self.assertTrue(env[key].startswith(desk.tmp + os.sep), key)
            self.assertEqual(env["XDG_DATA_DIRS"].split(os.pathsep)[0], desk.data_dir)
            self.assertEqual((env["XDG_CURRENT_DESKTOP"], env["EXTRA"]), ("GNOME", "1"))
            self.assertNotIn("PATH", env)
            pids = list(desk.pids().values())
            tmp = desk.tmp
        for pid in pids:
            self.assertFalse(rd._alive(pid), pid)
        self.assertFalse(os.path.exists(tmp))
        self.assertEqual(leftovers(), [])

    def test_unknown_part(self):
        with self.assertRaisesRegex(ValueError, "unknown parts: sound"):
            RealDesktop(parts={"power", "sound"})

    def test_failure_half_way_stops_what_started(self):
        # The folder this desktop makes (other suites may make theirs in the
        # same temp folder meanwhile).
        made = []
        real_mkdtemp = tempfile.mkdtemp

        def mkdtemp(*args, **kwargs):
            made.append(real_mkdtemp(*args, **kwargs))
            return made[-1]
        # polkitd starts, then the power daemon fails.
        with mock.patch.object(rd, "POWER_DAEMON", "/bin/false"), \
                mock.patch.object(tempfile, "mkdtemp", mkdtemp), \
                self.assertRaisesRegex(rd.RealDesktopError, "exited .* before owning"):
            RealDesktop(parts={"power"})
        self.assertEqual(len(made), 1)
        self.assertFalse(os.path.exists(made[0]))
        self.assertEqual(leftovers(), [])


def leftovers():
    """Processes still running for a desktop whose folder is gone."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            continue
        runtime = env.get(b"XDG_RUNTIME_DIR", b"").decode(errors="replace")
        if "qelo-realdesk-" in runtime and not os.path.exists(runtime) and rd._alive(int(pid)):
            found.append(int(pid))
    return found


if __name__ == "__main__":
    unittest.main()
