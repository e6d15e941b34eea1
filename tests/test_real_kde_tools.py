"""The desktop tools on KDE Plasma, end to end: the real binary against a
headless Plasma session (tests/real_kde.py: KWin, the shell, KScreen's
helper) on a private bus, with no K desktop service on it, so each tool
takes its KDE counterpart. Every effect is read back from the programs:
KWin's night light, the shell's own script interface, kscreen-doctor and
kreadconfig5. The session is started once for the suite."""
import os
import shutil
import subprocess
import threading
import time
import unittest

import real_kde
from harness import Server
from real_desktop import poll
from real_kde import RealKde

MISSING = real_kde.missing_programs()


class SignalListener:
    """Records the signals of one interface on the session bus (busctl
    monitor) while a tool runs."""

    def __init__(self, kde, interface):
        self.proc = subprocess.Popen(
            ["busctl", "--address=" + kde.session_address, "monitor", "--json=short",
             "--match=type='signal',interface='%s'" % interface],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=kde._base_env())
        self.lines = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        time.sleep(0.5)  # the match rule is in place

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.decode(errors="replace"))

    def stop(self):
        time.sleep(0.5)
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()
        self.proc.stdout.close()
        return "".join(self.lines)


@unittest.skipIf(MISSING, "KDE Plasma not installed: %s (scripts/deps.sh test)"
                 % ", ".join(MISSING))
class KdeCounterparts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kde = RealKde()
        try:
            cls.server = Server(env=cls.kde.env())
        except BaseException:
            cls.kde.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.kde.close()

    def test_theme_through_the_colour_scheme(self):
        s, kde = self.server, self.kde
        for theme, scheme, word in ((1, "BreezeDark", "深色"), (0, "BreezeLight", "浅色")):
            self.assertEqual(s.ok("system_theme_switch", {"theme": theme}), "成功切换主题为: " + word)
            # KConfig leaves out the default scheme (BreezeLight).
            self.assertEqual(kde.kreadconfig("kdeglobals", "General", "ColorScheme")
                             or "BreezeLight", scheme)
        self.assertEqual(s.fail("system_theme_switch", {"theme": 2}),
                         "切换系统主题失败: 当前桌面（KDE）不提供自动主题")

    def test_font_size_in_kdeglobals_with_the_change_signals(self):
        s, kde = self.server, self.kde
        kde.kwriteconfig("kdeglobals", "General", "font", "Noto Sans,10,-1,5,50,0,0,0,0,0")
        self.assertEqual(s.ok("system_font_size", {}), "当前系统字体大小为: 13")
        listener = SignalListener(kde, "org.kde.KGlobalSettings")
        self.assertEqual(s.ok("system_font_size", {"size": 18}), "成功设置系统字体大小为: 18")
        seen = listener.stop()
        self.assertEqual(kde.kreadconfig("kdeglobals", "General", "font"),
                         "Noto Sans,13.5,-1,5,50,0,0,0,0,0")
        self.assertIn("notifyChange", seen)
        self.assertEqual(s.ok("system_font_size", {"size": 0}), "当前系统字体大小为: 18")

    def test_night_light_read_back_from_kwin(self):
        s, kde = self.server, self.kde
        self.assertEqual(s.ok("display_eyes_protection", {"on": True}), "护眼模式已启用")
        state = kde.night_light()
        self.assertTrue(state["enabled"])
        self.assertEqual(state["targetTemperature"], 3500)
        self.assertEqual(s.ok("display_eyes_protection", {"on": False}), "护眼模式已禁用")
        self.assertFalse(kde.night_light()["enabled"])

    def test_do_not_disturb_until_switched_off(self):
        s, kde = self.server, self.kde
        listener = SignalListener(kde, "org.kde.kconfig.notify")
        self.assertEqual(s.ok("no_disturb", {"state": True}), "成功开启勿扰模式")
        seen = listener.stop()
        until = [int(x) for x in kde.kreadconfig("plasmanotifyrc", "DoNotDisturb", "Until")
                 .split(",")]
        self.assertEqual(until[0], time.localtime().tm_year + 1)
        self.assertIn("/plasmanotifyrc", seen)
        self.assertEqual(s.ok("no_disturb", {"state": False}), "成功关闭勿扰模式")
        self.assertEqual(kde.kreadconfig("plasmanotifyrc", "DoNotDisturb", "Until"), "")

    def test_wallpaper_file_and_next_through_the_shell(self):
        s, kde = self.server, self.kde
        walls = os.path.join(kde.data_dir, "wallpapers")
        os.makedirs(walls, exist_ok=True)
        # Names a naive script or URL would misread: a quote, "#", "%"; a
        # file that is no picture is no wallpaper.
        names = ["a'1.png", "b#2.png", "c%3.png"]
        for name in names + ["b.txt"]:
            shutil.copyfile(__file__, os.path.join(walls, name))
        first = os.path.join(walls, names[0])
        self.assertEqual(s.ok("switch_wallpaper", {"file_url": first}), "成功设置壁纸: " + first)
        self.assertEqual(kde.wallpaper(), "file://" + walls + "/a'1.png")
        self.assertEqual(s.ok("switch_wallpaper", {}), "成功切换壁纸")
        self.assertEqual(kde.wallpaper(), "file://" + walls + "/b%232.png")
        self.assertEqual(s.ok("switch_wallpaper", {}), "成功切换壁纸")
        self.assertEqual(kde.wallpaper(), "file://" + walls + "/c%253.png")
        missing = os.path.join(walls, "none.png")
        self.assertEqual(s.fail("switch_wallpaper", {"file_url": missing}),
                         "指定的壁纸文件不存在: " + missing)

    def test_desktop_organizer_is_folder_view_sorting(self):
        s, kde = self.server, self.kde
        self.assertEqual(s.ok("desktop_organize", {"state": True}), "已启用桌面自动整理")
        self.assertEqual(set(kde.folder_sort_modes()), {0})
        self.assertEqual(s.ok("desktop_organize", {"state": False}), "已禁用桌面自动整理")
        self.assertEqual(set(kde.folder_sort_modes()), {-1})

    def test_display_mode_and_screen_switch_through_kscreen(self):
        s, kde = self.server, self.kde
        try:
            self.assertEqual(s.ok("display_mode", {"mode": "Copy"}), "成功设置显示模式为: Copy")
            screens = poll(kde.screens, None, timeout=0)
            self.assertEqual({v["pos"] for v in screens.values()}, {(0, 0)})
            self.assertEqual(s.ok("display_mode", {"mode": "Copy"}), "当前显示模式已为: Copy")
            self.assertEqual(s.ok("display_mode", {"mode": "Extend"}), "成功设置显示模式为: Extend")
            self.assertEqual(kde.screens()["Virtual-1"]["pos"], (1024, 0))

            self.assertEqual(s.ok("switch_screen"), "成功切换到单屏模式，主屏幕: Virtual-0")
            screens = kde.screens()
            self.assertEqual([n for n, v in screens.items() if v["enabled"]], ["Virtual-0"])
            self.assertEqual(s.ok("switch_screen"), "成功切换主屏幕到: Virtual-1")
            screens = kde.screens()
            self.assertEqual([n for n, v in screens.items() if v["enabled"]], ["Virtual-1"])
            self.assertEqual(screens["Virtual-1"]["priority"], 1)
        finally:
            kde.set_screens("output.Virtual-0.enable", "output.Virtual-1.enable",
                            "output.Virtual-0.position.0,0", "output.Virtual-1.position.1024,0",
                            "output.Virtual-0.primary")

    @unittest.skipIf(shutil.which("systemsettings"), "systemsettings would serve the page")
    def test_language_page_in_the_one_page_settings_shell(self):
        s, kde = self.server, self.kde
        self.assertEqual(s.ok("do_system_language_setting"), "语言设置界面已打开，请在此界面中进行设置")
        page = ["kcmshell5", "kcm_regionandlang"]
        running = lambda: any(argv[-2:] == page for argv in kde.programs())  # noqa: E731
        self.assertTrue(poll(running, True))
        time.sleep(1)  # a module it cannot load ends it at once
        self.assertTrue(running())

    def test_a_failing_program_is_the_tools_failure(self):
        kde = self.kde
        stubs = os.path.join(kde.tmp, "failing-bin")
        os.makedirs(stubs, exist_ok=True)
        stub = os.path.join(stubs, "plasma-apply-colorscheme")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\necho "no scheme: $*" >&2\nexit 1\n')
        os.chmod(stub, 0o755)
        server = Server(env=kde.env(PATH=stubs + os.pathsep + os.environ["PATH"]))
        try:
            self.assertEqual(server.fail("system_theme_switch", {"theme": 1}),
                             "切换系统主题失败: Command 'plasma-apply-colorscheme -- BreezeDark' "
                             "returned non-zero exit status 1: no scheme: -- BreezeDark")
        finally:
            server.cleanup()

    def test_what_plasma_does_not_offer_fails_clearly(self):
        s = self.server
        self.assertEqual(s.fail("open_shutdown_front"), "打开关机界面失败: 当前桌面（KDE）不提供关机界面")
        self.assertEqual(s.fail("dock_mode_switch", {"mode": 1}),
                         "切换dock模式失败: 当前桌面（KDE）不提供任务栏显示模式设置")


@unittest.skipIf(MISSING, "KDE Plasma not installed: %s (scripts/deps.sh test)"
                 % ", ".join(MISSING))
class WithoutTheShell(unittest.TestCase):
    """KDE named, but no Plasma session on the bus: the tools that need the
    shell or KWin fail clearly, changing nothing."""

    def test_shell_and_kwin_tools_fail_clearly(self):
        from real_desktop import RealDesktop
        desk = RealDesktop(parts=())
        try:
            server = Server(env=desk.env(XDG_CURRENT_DESKTOP="KDE"))
            try:
                for tool, args, text in (
                        ("switch_wallpaper", {}, "切换壁纸失败: 当前桌面（KDE）不提供壁纸设置"),
                        ("system_theme_switch", {"theme": 1},
                         "切换系统主题失败: 当前桌面（KDE）不提供主题切换"),
                        ("display_mode", {"mode": "Copy"},
                         "设置显示模式失败: 当前桌面（KDE）不提供显示模式设置"),
                        ("display_eyes_protection", {"on": True},
                         "配置护眼模式失败: 当前桌面（KDE）不提供护眼模式"),
                        ("desktop_organize", {"state": True},
                         "启用桌面整理失败: 当前桌面（KDE）不提供桌面自动整理")):
                    self.assertEqual(server.fail(tool, args), text)
            finally:
                server.cleanup()
        finally:
            desk.close()


if __name__ == "__main__":
    unittest.main()
