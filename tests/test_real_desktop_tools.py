"""The desktop tools on a standard Linux desktop, end to end: the real binary
against the real daemons on private buses (tests/real_desktop.py), with no
K desktop service on them, so each tool takes its standard counterpart
(GNOME's settings through the dconf service among them).
Every effect is read back from the daemon itself. BlueZ is a
python3-dbusmock mock (no Bluetooth in the test machine)."""
import json
import os
import signal
import subprocess
import time
import unittest

import real_desktop as rd
from harness import Server
from real_desktop import RealDesktop, poll

COUNTERPARTS = {"power", "network", "music", "bluez"}
STANDIN_BIN = os.environ.get("QELO_STANDIN_BIN")
MISSING = rd.missing_programs(COUNTERPARTS)
ADAPTER1 = "org.bluez.Adapter1"
INTERFACE = "org.gnome.desktop.interface"
BACKGROUND = "org.gnome.desktop.background"
NOTIFICATIONS = "org.gnome.desktop.notifications"
COLOR = "org.gnome.settings-daemon.plugins.color"
# Microseconds a seek may land away from the exact offset.
SEEK_SLACK = 500000


class SharedDesktop(unittest.TestCase):
    """One desktop with the class's PARTS and one server on it for the
    whole class (its environment: desk.env(**SERVER_ENV))."""
    PARTS = frozenset()
    SERVER_ENV = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = RealDesktop(parts=cls.PARTS)
        try:
            cls.server = Server(env=cls.desk.env(**cls.SERVER_ENV))
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.desk.close()
        super().tearDownClass()


@unittest.skipIf(MISSING, "real-desktop daemons not installed: %s (scripts/deps.sh test)"
                 % ", ".join(MISSING))
class StandardCounterparts(SharedDesktop):
    """One desktop and one server for the class; each test leaves the
    daemon it used as it found it where the next test relies on it."""

    PARTS = COUNTERPARTS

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

    def test_players_that_never_answer_are_passed_over(self):
        """Two players named before mpv own their names and answer nothing:
        each is asked for a second at most, so the playing mpv is found long
        before one call's time-out."""
        s, desk = self.server, self.desk
        self.assertEqual(s.ok("music_control", {"action": "play"}), "成功执行 play 命令")
        self.assertEqual(poll(lambda: desk.player("PlaybackStatus"), "Playing"), "Playing")
        silent = desk.silent_service("org.mpris.MediaPlayer2.aaa1", "org.mpris.MediaPlayer2.aaa2")
        self.addCleanup(desk.stop_silent, silent)
        self.assertEqual(s.ok("music_control", {"action": "pause"}), "成功执行 pause 命令")
        self.assertEqual(poll(lambda: desk.player("PlaybackStatus"), "Paused"), "Paused")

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
class GnomeSettings(SharedDesktop):
    """The appearance and session tools through GNOME's settings, read back
    with gsettings from the dconf service the server wrote through."""

    PARTS = {"settings"}

    def get(self, schema, key):
        return self.desk.gsettings_get(schema, key)

    def test_theme(self):
        s = self.server
        self.assertEqual(s.ok("system_theme_switch", {"theme": 1}), "成功切换主题为: 深色")
        self.assertEqual((self.get(INTERFACE, "color-scheme"), self.get(INTERFACE, "gtk-theme")),
                         ("'prefer-dark'", "'Adwaita-dark'"))
        self.assertEqual(s.ok("system_theme_switch", {"theme": 0}), "成功切换主题为: 浅色")
        self.assertEqual((self.get(INTERFACE, "color-scheme"), self.get(INTERFACE, "gtk-theme")),
                         ("'default'", "'Adwaita'"))
        self.assertEqual(s.fail("system_theme_switch", {"theme": 2}),
                         "切换系统主题失败: 当前桌面（GNOME）不提供自动主题")
        self.assertEqual(self.get(INTERFACE, "color-scheme"), "'default'")

    def test_font_size_as_scaling_factor(self):
        s = self.server
        self.assertEqual(s.ok("system_font_size", {"size": 14}), "成功设置系统字体大小为: 14")
        self.assertAlmostEqual(float(self.get(INTERFACE, "text-scaling-factor")), 14 / 11)
        self.assertEqual(s.ok("system_font_size", {"size": 0}), "当前系统字体大小为: 14")
        self.desk.gsettings_set(INTERFACE, "text-scaling-factor", "1.0")
        self.assertEqual(s.ok("system_font_size"), "当前系统字体大小为: 11")
        self.assertEqual(s.fail("system_font_size", {"size": 17}),
                         "无效的字号 17，只支持: [11, 12, 13, 14, 15, 16, 18, 20]")

    def test_wallpaper_given_and_next_from_the_list(self):
        s, desk = self.server, self.desk
        pictures = []
        for name in ("one.png", "two words.png"):
            pictures.append(os.path.join(desk.tmp, name))
            with open(pictures[-1], "wb") as f:
                f.write(b"\x89PNG")
        self.assertEqual(s.ok("switch_wallpaper", {"file_url": pictures[0]}),
                         "成功设置壁纸: " + pictures[0])
        uri = "'file://%s'" % pictures[0]
        self.assertEqual((self.get(BACKGROUND, "picture-uri"),
                          self.get(BACKGROUND, "picture-uri-dark")), (uri, uri))
        self.assertEqual(s.fail("switch_wallpaper", {"file_url": pictures[0] + ".gone"}),
                         "指定的壁纸文件不存在: " + pictures[0] + ".gone")

        lists = os.path.join(desk.data_dir, "gnome-background-properties")
        os.makedirs(lists, exist_ok=True)
        with open(os.path.join(lists, "qelo.xml"), "w") as f:
            f.write("<wallpapers>" + "".join(
                "<wallpaper><name>%d</name><filename>%s</filename></wallpaper>" % (i, p)
                for i, p in enumerate(pictures)) + "</wallpapers>")
        self.assertEqual(s.ok("switch_wallpaper"), "成功切换壁纸")
        self.assertEqual(self.get(BACKGROUND, "picture-uri"),
                         "'file://%s'" % pictures[1].replace(" ", "%20"))
        self.assertEqual(s.ok("switch_wallpaper"), "成功切换壁纸")
        self.assertEqual(self.get(BACKGROUND, "picture-uri"), uri)

    def test_do_not_disturb_and_night_light(self):
        s = self.server
        self.assertEqual(s.ok("no_disturb", {"state": True}), "成功开启勿扰模式")
        self.assertEqual(self.get(NOTIFICATIONS, "show-banners"), "false")
        self.assertEqual(s.ok("no_disturb", {"state": False}), "成功关闭勿扰模式")
        self.assertEqual(self.get(NOTIFICATIONS, "show-banners"), "true")
        self.assertEqual(s.ok("display_eyes_protection", {"on": True}), "护眼模式已启用")
        self.assertEqual((self.get(COLOR, "night-light-enabled"),
                          self.get(COLOR, "night-light-temperature")), ("true", "uint32 3500"))
        self.assertEqual(s.ok("display_eyes_protection", {"on": False}), "护眼模式已禁用")
        self.assertEqual(self.get(COLOR, "night-light-enabled"), "false")

    def test_launch_through_gio(self):
        s, desk = self.server, self.desk
        apps = os.path.join(desk.data_dir, "applications")
        os.makedirs(apps, exist_ok=True)
        marker = os.path.join(desk.tmp, "launched")
        with open(os.path.join(apps, "qelo-probe.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Probe\n"
                    "Exec=sh -c 'echo ok > %s'\n" % marker)
        self.assertEqual(s.ok("launch_app", {"app_name": "qelo-probe.desktop"}),
                         "成功启动应用 qelo-probe.desktop")
        self.assertTrue(poll(lambda: os.path.exists(marker), True), "the application ran")
        self.assertEqual(s.fail("launch_app", {"app_name": "qelo-none.desktop"}),
                         "应用程序未找到: qelo-none.desktop")

        # The listing reads the XDG folders too and keeps what GNOME shows.
        for name, extra in (("qelo-gnome", "OnlyShowIn=GNOME;\n"),
                            ("qelo-kde", "OnlyShowIn=KDE;\n"),
                            ("qelo-not-gnome", "NotShowIn=GNOME;\n")):
            with open(os.path.join(apps, name + ".desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=true\n%s"
                        % (name, extra))
        listed = {a["app"] for a in json.loads(s.ok("get_installed_apps"))}
        self.assertLessEqual({"qelo-probe.desktop", "qelo-gnome.desktop"}, listed)
        self.assertFalse({"qelo-kde.desktop", "qelo-not-gnome.desktop"} & listed)

    def test_event_file_for_the_calendar_program(self):
        """No calendar service: the event goes to the calendar program as a
        file through xdg-open (a stand-in opener that keeps what it got)."""
        bin_dir = os.path.join(self.desk.tmp, "opener-bin")
        os.makedirs(bin_dir, exist_ok=True)
        received = os.path.join(self.desk.tmp, "received.ics")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\ncp "$1" %s || exit 9\n'
                    '[ -z "$OPENER_FAILS" ] || { echo "$OPENER_FAILS" >&2; exit 3; }\n' % received)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        path = bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        event = {"start_time": "2025-6-1T9:0:0", "end_time": "2025-06-01T10:30:00",
                 "title": "周会, 第1次"}
        events = os.path.join(self.desk.env()["HOME"], ".cache/tarvik/qelo-ai-agent/events")

        s = Server(env=self.desk.env(PATH=path))
        self.addCleanup(s.cleanup)
        self.assertEqual(s.ok("create_schedule", event), "已用日历程序打开日程：周会, 第1次")
        [kept] = os.listdir(events)
        self.assertEqual(os.stat(os.path.join(events, kept)).st_mode & 0o777, 0o600)
        with open(received, "rb") as f:
            text = f.read().decode()
        self.assertTrue(text.startswith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"), text)
        for line in ("DTSTART:20250601T090000", "DTEND:20250601T103000",
                     "SUMMARY:周会\\, 第1次", "END:VEVENT\r\nEND:VCALENDAR\r\n"):
            self.assertIn(line, text)

        # The opener finds no program: its words, and no file left behind.
        failing = Server(env=self.desk.env(PATH=path, OPENER_FAILS="no method available"))
        self.addCleanup(failing.cleanup)
        self.assertEqual(failing.fail("create_schedule", event),
                         "创建日程失败: 打开日历程序失败。退出码: 3 错误信息: no method available")
        self.assertEqual(os.listdir(events), [kept])

        # No opener at all: this desktop has no way to take the event.
        bare = Server(env=self.desk.env(PATH=os.path.join(self.desk.tmp, "nothing")))
        self.addCleanup(bare.cleanup)
        self.assertEqual(bare.fail("create_schedule", event),
                         "创建日程失败: 当前桌面（GNOME）不提供日历服务")

    def test_what_gnome_has_no_setting_for(self):
        s = self.server
        self.assertEqual(s.fail("dock_mode_switch", {"mode": 1}),
                         "切换dock模式失败: 当前桌面（GNOME）不提供任务栏显示模式设置")
        self.assertEqual(s.fail("desktop_organize", {"state": True}),
                         "启用桌面整理失败: 当前桌面（GNOME）不提供桌面自动整理")


class SettingsServiceTrouble(unittest.TestCase):
    """A settings write that the dconf service does not take in time (it is
    stopped) or refuses (its database cannot be written) fails, within the
    settings write time-out, instead of reporting success."""

    def test_stopped_then_refusing(self):
        with RealDesktop(parts={"settings"}) as desk:
            s = Server(env=desk.env())
            self.addCleanup(s.cleanup)
            self.assertEqual(s.ok("system_font_size", {"size": 14}), "成功设置系统字体大小为: 14")
            service = desk.activated_pid("dconf-service")
            self.assertIsNotNone(service)
            os.kill(service, signal.SIGSTOP)
            try:
                self.assertEqual(s.fail("system_font_size", {"size": 16}),
                                 "字体大小操作失败: GSettings key " + INTERFACE +
                                 " text-scaling-factor was not taken by the settings service"
                                 " within 5 s")
            finally:
                os.kill(service, signal.SIGCONT)
            # The late write still lands once the service runs again.
            self.assertAlmostEqual(
                poll(lambda: float(desk.gsettings_get(INTERFACE, "text-scaling-factor")), 16 / 11),
                16 / 11)
            # A database that can no longer be replaced: the write is refused.
            database = os.path.join(desk.env()["XDG_CONFIG_HOME"], "dconf", "user")
            os.unlink(database)
            os.mkdir(database)
            self.assertEqual(s.fail("no_disturb", {"state": True}),
                             "设置勿扰模式失败: GSettings key " + NOTIFICATIONS +
                             " show-banners was refused by the settings service")


@unittest.skipIf(rd.missing_programs({"ubuntu"}), "dconf or glib-compile-schemas missing")
class UbuntuGnome(SharedDesktop):
    """The dock and the desktop icons on Ubuntu's GNOME, through the settings
    of its dock and desktop icons extensions, read back with gsettings (the
    schemas are test copies of the keys used: Debian ships neither)."""

    PARTS = {"ubuntu"}
    SERVER_ENV = {"XDG_CURRENT_DESKTOP": "ubuntu:GNOME"}
    SHELL = "org.gnome.shell"
    DOCK = "org.gnome.shell.extensions.dash-to-dock"
    ICONS = "org.gnome.shell.extensions.ding"

    def test_enabled_by_the_session_mode(self):
        s, get = self.server, self.desk.gsettings_get
        self.assertEqual(s.ok("dock_mode_switch", {"mode": 1}), "成功切换dock模式为: 高效模式")
        self.assertEqual(get(self.DOCK, "extend-height"), "true")
        self.assertEqual(s.ok("dock_mode_switch", {"mode": 0}), "成功切换dock模式为: 时尚模式")
        self.assertEqual(get(self.DOCK, "extend-height"), "false")
        self.assertEqual(s.ok("desktop_organize", {"state": True}), "已启用桌面自动整理")
        self.assertEqual(get(self.ICONS, "keep-arranged"), "true")
        self.assertEqual(s.ok("desktop_organize", {"state": False}), "已禁用桌面自动整理")
        self.assertEqual(get(self.ICONS, "keep-arranged"), "false")

        # Switched off by the user: refused, nothing written.
        self.desk.gsettings_set(self.SHELL, "disabled-extensions", "['ubuntu-dock@ubuntu.com']")
        self.addCleanup(self.desk.gsettings_set, self.SHELL, "disabled-extensions", "[]")
        self.assertEqual(s.fail("dock_mode_switch", {"mode": 1}),
                         "切换dock模式失败: 当前桌面（GNOME）不提供任务栏显示模式设置")
        self.assertEqual(get(self.DOCK, "extend-height"), "false")
        self.assertEqual(s.ok("desktop_organize", {"state": True}), "已启用桌面自动整理")

    def test_plain_gnome_only_with_the_extension_enabled(self):
        desk = self.desk
        gnome = Server(env=desk.env(XDG_CURRENT_DESKTOP="GNOME"))
        self.addCleanup(gnome.cleanup)
        self.assertEqual(gnome.fail("desktop_organize", {"state": True}),
                         "启用桌面整理失败: 当前桌面（GNOME）不提供桌面自动整理")
        self.assertEqual(gnome.fail("dock_mode_switch", {"mode": 1}),
                         "切换dock模式失败: 当前桌面（GNOME）不提供任务栏显示模式设置")
        self.assertEqual(desk.gsettings_get(self.DOCK, "extend-height"), "false")

        desk.gsettings_set(self.SHELL, "enabled-extensions", "['ding@rastersoft.com']")
        self.addCleanup(desk.gsettings_set, self.SHELL, "enabled-extensions", "[]")
        self.assertEqual(gnome.ok("desktop_organize", {"state": True}), "已启用桌面自动整理")
        self.assertEqual(desk.gsettings_get(self.ICONS, "keep-arranged"), "true")
        desk.gsettings_set(self.SHELL, "disable-user-extensions", "true")
        self.addCleanup(desk.gsettings_set, self.SHELL, "disable-user-extensions", "false")
        self.assertEqual(gnome.fail("desktop_organize", {"state": False}),
                         "禁用桌面整理失败: 当前桌面（GNOME）不提供桌面自动整理")
        self.assertEqual(desk.gsettings_get(self.ICONS, "keep-arranged"), "true")


@unittest.skipIf(rd.missing_programs({"display"}), "mutter missing (scripts/deps.sh test)")
class GnomeDisplay(unittest.TestCase):
    """Copy, extend and one screen through mutter's display service, read
    back with GetCurrentState (two virtual monitors, extended at start)."""

    def test_modes_and_screens(self):
        with RealDesktop(parts={"display"}) as desk:
            s = Server(env=desk.env())
            self.addCleanup(s.cleanup)

            def layout():
                return [(l["x"], l["primary"], l["connectors"]) for l in desk.monitors()["logical"]]
            extended = [(0, True, ["Meta-0"]), (1024, False, ["Meta-1"])]
            self.assertEqual(layout(), extended)
            self.assertEqual(s.ok("display_mode", {"mode": "Extend"}), "当前显示模式已为: Extend")
            self.assertEqual(s.ok("display_mode", {"mode": "Copy"}), "成功设置显示模式为: Copy")
            self.assertEqual(layout(), [(0, True, ["Meta-0", "Meta-1"])])
            self.assertEqual(s.ok("display_mode", {"mode": "Copy"}), "当前显示模式已为: Copy")
            self.assertEqual(s.ok("display_mode", {"mode": "Extend"}), "成功设置显示模式为: Extend")
            self.assertEqual(layout(), extended)

            self.assertEqual(s.ok("switch_screen"), "成功切换到单屏模式，主屏幕: Meta-0")
            self.assertEqual(layout(), [(0, True, ["Meta-0"])])
            self.assertEqual(s.ok("switch_screen"), "成功切换主屏幕到: Meta-1")
            self.assertEqual(layout(), [(0, True, ["Meta-1"])])
            self.assertEqual(s.ok("switch_screen"), "成功切换主屏幕到: Meta-0")
            self.assertEqual(layout(), [(0, True, ["Meta-0"])])

            # The run script takes this desktop as real: no stand-in.
            if STANDIN_BIN:
                self.assertEqual(subprocess.run([STANDIN_BIN, "probe"], env=desk.env(),
                                                timeout=60).returncode, 0)


@unittest.skipIf(rd.missing_programs({"calendar"}), "evolution-data-server missing")
class CalendarDataService(unittest.TestCase):
    """create_schedule into the personal calendar, read back from it."""

    def test_event_created(self):
        with RealDesktop(parts={"calendar"}) as desk:
            s = Server(env=desk.env())
            self.addCleanup(s.cleanup)
            self.assertEqual(s.ok("create_schedule", {"start_time": "2025-6-1T9:0:0",
                                                      "end_time": "2025-06-01T10:30:00",
                                                      "title": "周会, 计划"}),
                             "成功创建日程：周会, 计划")
            events = desk.calendar_events()
            self.assertEqual(len(events), 1, events)
            lines = events[0].replace("\r\n ", "").splitlines()
            for wanted in ("SUMMARY:周会\\, 计划", "DTSTART:20250601T090000",
                           "DTEND:20250601T103000", "TRIGGER:-PT15M"):
                self.assertIn(wanted, lines)
            self.assertEqual(s.fail("create_schedule", {"start_time": "2025-02-30T10:00:00",
                                                        "end_time": "2025-03-01T10:00:00",
                                                        "title": "x"}),
                             "时间格式无效，请使用yyyy-MM-ddThh:mm:ss格式")
            self.assertEqual(len(desk.calendar_events()), 1)


@unittest.skipIf(rd.missing_programs({"logind"}), "python3-dbusmock missing (scripts/deps.sh test)")
class Backlight(unittest.TestCase):
    """Brightness through logind's Session.SetBrightness (a python3-dbusmock
    mock that records its calls) on a backlight folder of the test's own."""

    def test_absolute_and_relative(self):
        with RealDesktop(parts={"logind"}) as desk:
            device = os.path.join(desk.tmp, "backlight", "intel_backlight")
            os.makedirs(device)
            for name, value in (("max_brightness", 1000), ("brightness", 400)):
                with open(os.path.join(device, name), "w") as f:
                    f.write("%d\n" % value)
            s = Server(env=desk.env(QELO_BACKLIGHT_DIR=os.path.dirname(device)))
            self.addCleanup(s.cleanup)

            def calls():
                [log] = desk.call("system", rd.LOGIND, rd.LOGIND_SESSION,
                                  "org.freedesktop.DBus.Mock", "GetCalls")
                return [[a["data"] for a in args] for _, method, args in log
                        if method == "SetBrightness"]
            self.assertEqual(s.ok("adjust_display_brightness", {"brightness": 75, "adjustment": 0}),
                             "成功设置亮度为: 75%")
            self.assertEqual(s.ok("adjust_display_brightness", {"brightness": -1, "adjustment": 1}),
                             "成功设置亮度为: 50%")
            self.assertEqual(calls(), [["backlight", "intel_backlight", 750],
                                       ["backlight", "intel_backlight", 500]])
            self.assertEqual(s.fail("adjust_display_brightness",
                                    {"brightness": 101, "adjustment": 0}), "亮度值必须在0-100之间")

            gone = Server(env=desk.env(QELO_BACKLIGHT_DIR=os.path.join(desk.tmp, "none")))
            self.addCleanup(gone.cleanup)
            self.assertEqual(gone.fail("adjust_display_brightness",
                                       {"brightness": 50, "adjustment": 0}),
                             "调整显示器亮度失败: 当前桌面（GNOME）不提供亮度调节")


@unittest.skipIf(rd.missing_programs({"settings"}), "dconf-service missing (scripts/deps.sh test)")
class SettingsPages(unittest.TestCase):
    """The pages open in GNOME's settings program (a stand-in script on
    PATH that notes its arguments); without it, a clear failure."""

    def test_pages(self):
        with RealDesktop(parts={"settings"}) as desk:
            bin_dir = os.path.join(desk.tmp, "bin")
            os.makedirs(bin_dir)
            noted = os.path.join(desk.tmp, "pages")
            program = os.path.join(bin_dir, "gnome-control-center")
            with open(program, "w") as f:
                f.write('#!/bin/sh\necho "$*" >> %s\n' % noted)
            os.chmod(program, 0o755)
            s = Server(env=desk.env(PATH=bin_dir + os.pathsep + os.environ.get("PATH", "")))
            self.addCleanup(s.cleanup)

            def pages(count):
                poll(lambda: os.path.exists(noted) and
                     len(open(noted).read().splitlines()) >= count, True)
                return open(noted).read().splitlines()
            self.assertEqual(s.ok("get_bluetooth_devices"), "蓝牙设备列表打开成功")
            self.assertEqual(pages(1), ["bluetooth"])
            self.assertEqual(s.ok("do_system_language_setting"),
                             "语言设置界面已打开，请在此界面中进行设置")
            self.assertEqual(pages(2), ["bluetooth", "region"])

            bare = Server(env=desk.env())
            self.addCleanup(bare.cleanup)
            self.assertEqual(bare.fail("get_bluetooth_devices"),
                             "打开设备列表失败: 当前桌面（GNOME）不提供蓝牙设置页面")
            self.assertEqual(bare.fail("do_system_language_setting"),
                             "打开语言设置界面失败: 当前桌面（GNOME）不提供语言设置页面")
            self.assertEqual(bare.fail("open_shutdown_front"),
                             "打开关机界面失败: 当前桌面（GNOME）不提供关机界面")


@unittest.skipIf(rd.missing_programs({"music", "settings"}) or not STANDIN_BIN,
                 "mpv or the stand-in missing")
class TheKDesktopComesFirst(unittest.TestCase):
    """With the K desktop's services on the bus (the stand-in) next to a
    standard player and GNOME's settings, on a session named GNOME, every
    call still goes the K way."""

    def test_k_services_win(self):
        with RealDesktop(parts={"music", "settings"}) as desk:
            standin = subprocess.Popen([STANDIN_BIN, "serve", "--generation", "34"],
                                       env=desk.env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(standin.wait, 10)
            self.addCleanup(standin.terminate)
            self.assertTrue(poll(lambda: "org.mpris.MediaPlayer2.TarvikMusic" in desk.names("session"),
                                 True))
            s = Server(env=desk.env())
            self.addCleanup(s.cleanup)
            before = desk.gsettings_get(INTERFACE, "color-scheme")
            self.assertEqual(s.ok("music_control", {"action": "play"}), "成功执行 play 命令")
            self.assertEqual(s.ok("system_theme_switch", {"theme": 1}), "成功切换主题为: 深色")
            # The stand-in took both; the real player and GNOME's settings did not move.
            self.assertEqual(desk.player("PlaybackStatus"), "Paused")
            self.assertEqual(desk.gsettings_get(INTERFACE, "color-scheme"), before)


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

            if STANDIN_BIN:  # nothing of a desktop: the run script would use the stand-in
                self.assertEqual(subprocess.run([STANDIN_BIN, "probe"], env=desk.env(),
                                                timeout=60).returncode, 1)

            bare = Server(env=desk.env(XDG_CURRENT_DESKTOP=None))
            self.addCleanup(bare.cleanup)
            self.assertTrue(bare.fail("music_control", {"action": "play"}).startswith(
                "控制音乐播放失败: 音乐控制失败: org.freedesktop.DBus.Error.ServiceUnknown: "))
            self.assertTrue(bare.fail("wifi_status", {"on": True}).startswith(
                "设置WiFi状态失败: org.freedesktop.DBus.Error."))


if __name__ == "__main__":
    unittest.main()
