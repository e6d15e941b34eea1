"""The desktop tools on a standard Linux desktop, end to end: the real binary
against the real daemons on private buses (tests/real_desktop.py), with no
K desktop service on them, so each tool takes its standard counterpart.
Every effect is read back from the daemon itself. BlueZ is a
python3-dbusmock mock (no Bluetooth in the test machine)."""
import time
import unittest

import real_desktop as rd
from harness import Server
from real_desktop import RealDesktop

PARTS = {"power", "network", "music", "bluez"}
MISSING = rd.missing_programs(PARTS)
# How long an asynchronous change (a track change) may take to show.
SETTLE_SECONDS = 10.0
ADAPTER1 = "org.bluez.Adapter1"
# Microseconds a seek may land away from the exact offset.
SEEK_SLACK = 500000


def poll(read, wanted, timeout=SETTLE_SECONDS):
    """The value of read() once it equals `wanted` (or the last one read)."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if value == wanted or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


@unittest.skipIf(MISSING, "real-desktop daemons not installed: %s (scripts/deps.sh test)"
                 % ", ".join(MISSING))
class StandardCounterparts(unittest.TestCase):
    """One desktop and one server for the class; each test leaves the
    daemon it used as it found it where the next test relies on it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = RealDesktop(parts=PARTS)
        try:
            cls.server = Server(env=cls.desk.env())
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.desk.close()
        super().tearDownClass()

    def system_prop(self, dest, path, iface, name):
        return self.desk.get_property("system", dest, path, iface, name)

    def test_music_through_the_mpris_player(self):
        s, desk = self.server, self.desk
        self.assertEqual(s.ok("music_control", {"action": "play"}), "成功执行 play 命令")
        self.assertEqual(poll(lambda: desk.player("PlaybackStatus"), "Playing"), "Playing")
        self.assertEqual(s.ok("music_control", {"action": "pause"}), "成功执行 pause 命令")
        self.assertEqual(poll(lambda: desk.player("PlaybackStatus"), "Paused"), "Paused")
        # Seek went as int64 microseconds: seconds moved, not milliseconds.
        # (A pause lands a little after the last position mpv reported,
        # hence the slack.)
        before = desk.player("Position")
        self.assertEqual(s.ok("music_control", {"action": "seek", "offset": 5}),
                         "成功执行 seek 命令")
        moved = poll(lambda: desk.player("Position"), before + 5000000, timeout=1) - before
        self.assertAlmostEqual(moved, 5000000, delta=SEEK_SLACK)
        before = desk.player("Position")
        s.ok("music_control", {"action": "seek", "offset": -2})
        moved = poll(lambda: desk.player("Position"), before - 2000000, timeout=1) - before
        self.assertAlmostEqual(moved, -2000000, delta=SEEK_SLACK)

        def title():
            return desk.player("Metadata")["xesam:title"]["data"]
        first = title()
        self.assertEqual(s.ok("music_control", {"action": "next"}), "成功执行 next 命令")
        self.assertNotEqual(poll(lambda: title() != first, True), False)
        self.assertEqual(s.ok("music_control", {"action": "previous"}), "成功执行 previous 命令")
        self.assertEqual(poll(title, first), first)

    def test_performance_modes_through_power_profiles(self):
        s = self.server

        def active():
            return self.system_prop(rd.POWER, rd.POWER_PATH, rd.POWER, "ActiveProfile")
        self.assertEqual(active(), "balanced")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "performance", "is_open": True}),
                         "成功切换到 performance 模式")
        self.assertEqual(active(), "performance")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "performance", "is_open": True}),
                         "当前已经是 performance 模式")
        self.assertEqual(s.fail("performance_mode_switch", {"mode": "powersave", "is_open": False}),
                         "无法关闭，当前模式 performance 与目标模式 powersave 不匹配")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "performance", "is_open": False}),
                         "已切换到平衡模式")
        self.assertEqual(active(), "balanced")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "powersave", "is_open": True}),
                         "成功切换到 powersave 模式")
        self.assertEqual(active(), "power-saver")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "powersave", "is_open": False}),
                         "已切换到平衡模式")
        self.assertEqual(s.ok("performance_mode_switch", {"mode": "balance", "is_open": False}),
                         "平衡模式无法被关闭")
        self.assertEqual(active(), "balanced")

    def test_wifi_through_network_manager(self):
        s = self.server

        def enabled():
            return self.system_prop(rd.NM, rd.NM_PATH, rd.NM, "WirelessEnabled")
        self.assertEqual(s.ok("wifi_status", {"on": False}), "WiFi已关闭")
        self.assertIs(enabled(), False)
        self.assertEqual(s.ok("wifi_status", {"on": True}), "WiFi已开启")
        self.assertIs(enabled(), True)

    def test_bluetooth_through_bluez(self):
        s, desk = self.server, self.desk
        device = desk.call("system", rd.BLUEZ, "/", "org.bluez.Mock", "AddDevice", "sss",
                           "hci0", "11:22:33:44:55:66", "headset")[0]

        def powered():
            return self.system_prop(rd.BLUEZ, rd.BLUEZ_ADAPTER, ADAPTER1, "Powered")

        def objects():
            return desk.call("system", rd.BLUEZ, "/", "org.freedesktop.DBus.ObjectManager",
                             "GetManagedObjects")[0]
        self.assertIn(device, objects())
        self.assertEqual(s.ok("bluetooth_status", {"on": False}), "蓝牙已关闭")
        self.assertIs(powered(), False)
        self.assertNotIn(device, objects(), "the unpaired device is removed")
        self.assertEqual(s.ok("bluetooth_status", {"on": True}), "蓝牙已开启")
        self.assertIs(powered(), True)


@unittest.skipIf(rd.missing_programs({"settings"}), "dconf-service missing (scripts/deps.sh test)")
class NothingToStandIn(unittest.TestCase):
    """A desktop bus with neither the K services nor a counterpart: on a
    desktop we know the tool says this desktop does not offer it; where no
    desktop is named it fails exactly as it always did."""

    def test_known_desktop_and_none(self):
        with RealDesktop(parts={"settings"}) as desk:
            gnome = Server(env=desk.env())
            self.addCleanup(gnome.cleanup)
            self.assertEqual(gnome.fail("music_control", {"action": "play"}),
                             "控制音乐播放失败: 当前桌面（GNOME）不提供可控制的音乐播放器")
            self.assertEqual(gnome.fail("performance_mode_switch",
                                        {"mode": "performance", "is_open": True}),
                             "切换性能模式失败: 当前桌面（GNOME）不提供性能模式切换")
            self.assertEqual(gnome.fail("wifi_status", {"on": True}),
                             "设置WiFi状态失败: 当前桌面（GNOME）不提供WiFi开关")
            self.assertEqual(gnome.fail("bluetooth_status", {"on": True}),
                             "设置蓝牙状态失败: 当前桌面（GNOME）不提供蓝牙开关")

            bare = Server(env=desk.env(XDG_CURRENT_DESKTOP=None))
            self.addCleanup(bare.cleanup)
            self.assertTrue(bare.fail("music_control", {"action": "play"}).startswith(
                "控制音乐播放失败: 音乐控制失败: org.freedesktop.DBus.Error.ServiceUnknown: "))
            self.assertTrue(bare.fail("wifi_status", {"on": True}).startswith(
                "设置WiFi状态失败: org.freedesktop.DBus.Error."))


if __name__ == "__main__":
    unittest.main()
