"""Xfce's counterparts against Xfce's own programs, end to end: the real
binary with xfconfd alone, and with xfsettingsd, xfdesktop, xfce4-notifyd
and xfce4-session under a virtual X server (tests/real_desktop_xfce.py).
Each effect is read from what the programs then do: the theme a fresh GTK
program gets, the screen's pixels, the windows shown."""
import os
import struct
import time
import unittest
import zlib

import real_desktop as rd
import real_desktop_xfce as xfce
from harness import Server
from real_desktop import RealDesktop
from test_real_desktop_fixture import leftovers
from test_real_desktop_tools import INTERFACE, SharedDesktop, poll


@unittest.skipIf(rd.missing_programs({"xfconf"}), "xfconf missing (scripts/deps.sh test)")
class XfceSettings(unittest.TestCase):
    """Font size and do-not-disturb through Xfce's settings daemon alone
    (no X server), read back from it; what needs a program that is not
    running, or that Xfce has no setting for, fails clearly."""

    def test_xfce(self):
        with RealDesktop(parts={"xfconf"}) as desk:
            s = Server(env=desk.env(XDG_CURRENT_DESKTOP="XFCE"))
            self.addCleanup(s.cleanup)
            get = desk.xfconf_get

            desk.xfconf_set("xsettings", "/Gtk/FontName", "s", "Noto Sans 10")
            self.assertEqual(s.ok("system_font_size", {"size": 16}), "成功设置系统字体大小为: 16")
            self.assertEqual(get("xsettings", "/Gtk/FontName"), "Noto Sans 12")
            self.assertEqual(s.ok("system_font_size", {"size": 0}), "当前系统字体大小为: 16")

            self.assertEqual(s.ok("no_disturb", {"state": True}), "成功开启勿扰模式")
            self.assertIs(get("xfce4-notifyd", "/do-not-disturb"), True)

            # No xfdesktop and none of its settings: nothing would show the
            # picture, so nothing is written.
            picture = os.path.join(desk.tmp, "one.png")
            with open(picture, "wb") as f:
                f.write(b"\x89PNG")
            self.assertEqual(s.fail("switch_wallpaper", {"file_url": picture}),
                             "切换壁纸失败: 当前桌面（XFCE）不提供壁纸设置")
            self.assertIsNone(get("xfce4-desktop", "/backdrop"))
            self.assertEqual(s.fail("display_eyes_protection", {"on": True}),
                             "配置护眼模式失败: 当前桌面（XFCE）不提供护眼模式")
            self.assertEqual(s.fail("open_shutdown_front"),
                             "打开关机界面失败: 当前桌面（XFCE）不提供关机界面")


def write_png(path, rgb, size=32):
    """A PNG of one colour."""
    raw = b"".join(b"\0" + bytes(rgb) * size for _ in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write_theme(root, name, css=None, xfwm4=False):
    """A theme folder: gtk-3.0/gtk.css with `css`, and an xfwm4 theme."""
    if css is not None:
        os.makedirs(os.path.join(root, name, "gtk-3.0"), exist_ok=True)
        with open(os.path.join(root, name, "gtk-3.0", "gtk.css"), "w") as f:
            f.write(css)
    if xfwm4:
        os.makedirs(os.path.join(root, name, "xfwm4"), exist_ok=True)
        with open(os.path.join(root, name, "xfwm4", "themerc"), "w") as f:
            f.write("button_offset=0\n")


# The background colours a GTK 3 program gets from light and dark Adwaita.
ADWAITA = "rgb(246,245,244)"
ADWAITA_DARK = "rgb(53,53,53)"
# Debian's Adwaita-dark folder (gnome-themes-extra-data): GTK 3 has the
# style built in, but not the name.
ADWAITA_DARK_CSS = '@import url("resource:///org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css");\n'


@unittest.skipIf(rd.missing_programs({"xfce", "settings"}),
                 "Xfce's programs missing: %s (scripts/deps.sh test)"
                 % ", ".join(rd.missing_programs({"xfce", "settings"})))
class XfceDesktop(SharedDesktop):
    """Xfce's own programs under a virtual X server: the theme checked by
    what a fresh GTK program gets, the wallpaper by what xfdesktop puts on
    the screen, the logout dialog and do-not-disturb by the windows shown."""

    PARTS = {"xfce", "settings"}
    SERVER_ENV = {"XDG_CURRENT_DESKTOP": "XFCE"}

    def gtk(self, wanted):
        """What a fresh GTK program gets, once it is `wanted` (xfsettingsd
        passes a change on by itself)."""
        return poll(lambda: xfce.gtk_theme(self.desk), wanted)

    def test_theme_is_one_gtk_finds(self):
        s, desk = self.server, self.desk
        themes = os.path.join(desk.data_dir, "themes")
        get = desk.xfconf_get

        # Debian's default "Xfce" has no GTK 3 theme, and no dark theme is
        # installed: refused, nothing written.
        self.assertEqual(get("xsettings", "/Net/ThemeName"), "Xfce")
        self.assertEqual(s.fail("system_theme_switch", {"theme": 1}),
                         "切换系统主题失败: 当前桌面（XFCE）不提供深色主题")
        self.assertEqual(get("xsettings", "/Net/ThemeName"), "Xfce")

        write_theme(themes, "Adwaita-dark", ADWAITA_DARK_CSS)
        self.assertEqual(s.ok("system_theme_switch", {"theme": 1}), "成功切换主题为: 深色")
        self.assertEqual(self.gtk(("Adwaita-dark", ADWAITA_DARK)), ("Adwaita-dark", ADWAITA_DARK))
        self.assertEqual((desk.gsettings_get(INTERFACE, "gtk-theme"),
                          desk.gsettings_get(INTERFACE, "color-scheme")),
                         ("'Adwaita-dark'", "'prefer-dark'"))
        self.assertEqual(s.ok("system_theme_switch", {"theme": 0}), "成功切换主题为: 浅色")
        self.assertEqual(self.gtk(("Adwaita", ADWAITA)), ("Adwaita", ADWAITA))
        self.assertEqual(desk.gsettings_get(INTERFACE, "color-scheme"), "'default'")

        # A theme whose dark variant is spelled "-Dark" and has a window
        # manager theme: with SyncThemes, xfwm4 follows where it can.
        write_theme(themes, "Qelo", "@define-color theme_bg_color #c0d0e0;\n")
        write_theme(themes, "Qelo-Dark", "@define-color theme_bg_color #102030;\n", xfwm4=True)
        desk.xfconf_set("xsettings", "/Net/ThemeName", "s", "Qelo")
        desk.xfconf_set("xsettings", "/Xfce/SyncThemes", "b", "true")
        desk.xfconf_set("xfwm4", "/general/theme", "s", "Default")
        self.assertEqual(s.ok("system_theme_switch", {"theme": 1}), "成功切换主题为: 深色")
        self.assertEqual(self.gtk(("Qelo-Dark", "rgb(16,32,48)")), ("Qelo-Dark", "rgb(16,32,48)"))
        self.assertEqual(get("xfwm4", "/general/theme"), "Qelo-Dark")
        self.assertEqual(s.ok("system_theme_switch", {"theme": 1}), "成功切换主题为: 深色")
        self.assertEqual(get("xsettings", "/Net/ThemeName"), "Qelo-Dark", "dark from dark stays")
        self.assertEqual(s.ok("system_theme_switch", {"theme": 0}), "成功切换主题为: 浅色")
        self.assertEqual(self.gtk(("Qelo", "rgb(192,208,224)")), ("Qelo", "rgb(192,208,224)"))
        self.assertEqual(get("xfwm4", "/general/theme"), "Qelo-Dark", "no xfwm4 theme Qelo")
        self.assertEqual(s.fail("system_theme_switch", {"theme": 2}),
                         "切换系统主题失败: 当前桌面（XFCE）不提供自动主题")

    def test_wallpaper_shown_by_xfdesktop(self):
        s, desk = self.server, self.desk

        def centre():
            return xfce.pixel(desk, 320, 240)
        red, blue = os.path.join(desk.tmp, "red.png"), "blue.png"
        write_png(red, (200, 10, 10))
        write_png(os.path.join(s.cwd, blue), (10, 10, 200))
        # A monitor of an earlier session keeps its setting up to date too.
        gone = "/backdrop/screen0/monitorVGA-1/workspace0/last-image"
        desk.xfconf_set("xfce4-desktop", gone, "s", "/nowhere.png")

        self.assertEqual(s.ok("switch_wallpaper", {"file_url": red}), "成功设置壁纸: " + red)
        self.assertEqual(poll(centre, [200, 10, 10]), [200, 10, 10])
        for n in range(4):
            self.assertEqual(desk.xfconf_get(
                "xfce4-desktop", "/backdrop/screen0/monitorscreen/workspace%d/last-image" % n), red)
        self.assertEqual(desk.xfconf_get("xfce4-desktop", gone), red)
        # A relative path is the server's working folder's.
        self.assertEqual(s.ok("switch_wallpaper", {"file_url": blue}), "成功设置壁纸: " + blue)
        self.assertEqual(poll(centre, [10, 10, 200]), [10, 10, 200])
        self.assertEqual(s.fail("switch_wallpaper"), "切换壁纸失败: 当前桌面（XFCE）不提供壁纸列表")

    def test_logout_dialog_and_do_not_disturb(self):
        s, desk = self.server, self.desk

        def shown(klass):
            return xfce.windows(desk, klass)

        def notify(text):
            desk.call("session", "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.Notifications", "Notify", "susssasa{sv}i",
                      "qelo", 0, "", text, "", 0, 0, 60000)

        self.assertEqual(s.ok("no_disturb", {"state": True}), "成功开启勿扰模式")
        notify("quiet")
        time.sleep(1)
        self.assertEqual(shown("Xfce4-notifyd"), [])
        self.assertEqual(s.ok("no_disturb", {"state": False}), "成功关闭勿扰模式")
        notify("loud")
        self.assertNotEqual(poll(lambda: shown("Xfce4-notifyd") != [], True), False)

        self.assertEqual(shown("Xfce4-session"), [])
        self.assertEqual(s.ok("open_shutdown_front"), "关机界面已打开")
        self.assertNotEqual(poll(lambda: shown("Xfce4-session") != [], True), False)


@unittest.skipIf(rd.missing_programs({"xfce"}), "Xfce's programs missing (scripts/deps.sh test)")
class XfceStops(unittest.TestCase):
    """close() ends the X server and every Xfce program, those the session
    manager started included, and the X server's socket goes with it."""

    def test_all_stopped(self):
        with RealDesktop(parts={"xfce"}) as desk:
            self.assertEqual(sorted(desk.pids()), ["Xvfb", "session-bus", "xfce4-notifyd",
                                                   "xfce4-session", "xfdesktop", "xfsettingsd"])
            socket = "/tmp/.X11-unix/X" + desk.display[1:]
            self.assertTrue(os.path.exists(socket))
            pids = list(desk.pids().values())
        for pid in pids:
            self.assertFalse(rd._alive(pid), pid)
        self.assertFalse(os.path.exists(socket))
        self.assertEqual(leftovers(), [])


if __name__ == "__main__":
    unittest.main()
