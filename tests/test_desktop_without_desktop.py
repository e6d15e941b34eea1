"""The appearance, display and connectivity tools through the real binary
when no desktop answers: bad input fails with its own message and calls no
service; service failures reach the assistant wrapped in the operation's
words, with every ERROR line in the log in order."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from desktop_fixture import bus_config
from harness import Server

CONTROL = "system_tools.system_control"
UNKNOWN = "org.freedesktop.DBus.Error.ServiceUnknown"


class PrivateBus:
    """dbus-daemon --session on a fresh socket, with nothing on it; with
    activation=False, also none of the machine's services to start."""

    def __init__(self, activation=True):
        self.folder = tempfile.mkdtemp(prefix="qelo-bus-")
        config = ["--session"]
        if not activation:
            config = ["--config-file=" + os.path.join(self.folder, "bus.conf")]
            with open(config[0].split("=", 1)[1], "w") as f:
                f.write(bus_config(os.path.join(self.folder, "socket")))
        self.proc = subprocess.Popen(
            ["dbus-daemon", *config, "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(10)
        self.proc.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def version_file(test, version):
    folder = tempfile.mkdtemp(prefix="qelo-e2e-")
    test.addCleanup(shutil.rmtree, folder)
    path = os.path.join(folder, "tarvik-version")
    with open(path, "w") as f:
        f.write("Version=%s\n" % version)
    return path


class BadInputCallsNoService(unittest.TestCase):
    """The bus address leads nowhere: any service call would log a failed
    connection, so a log without "DBus" proves that none was made."""

    CASES = [
        ("system_theme_switch", {"theme": 3}, "无效的主题类型: 3，必须为0（浅色）、1（深色）或2（自动）",
         "无效的主题类型: 3"),
        ("dock_mode_switch", {"mode": 2}, "无效的dock模式: 2，必须为0（时尚模式）或1（高效模式）",
         "无效的dock模式: 2"),
        ("system_font_size", {"size": 17}, "无效的字号 17，只支持: [11, 12, 13, 14, 15, 16, 18, 20]",
         "无效的字号: 17"),
        ("system_font_size", {"size": 16.5}, "无效的字号 16.5，只支持: [11, 12, 13, 14, 15, 16, 18, 20]",
         "无效的字号: 16.5"),
        ("display_mode", {"mode": "copy"}, "无效的显示模式 copy，只支持: Copy复制, Extend扩展",
         "无效的显示模式: copy"),
        ("display_eyes_protection", {"on": "yes"}, "配置护眼模式失败: on must be a boolean, not string",
         "配置护眼模式时发生未知错误: on must be a boolean, not string"),
        ("wifi_status", {"on": 1}, "设置WiFi状态失败: on must be a boolean, not integer",
         "设置WiFi状态时发生错误: on must be a boolean, not integer"),
    ]

    def test_bad_input(self):
        for version in ("31", "36"):
            s = Server(env={"QELO_VERSION_FILE": version_file(self, version),
                            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent-qelo/bus"})
            self.addCleanup(s.cleanup)
            for tool, arguments, message, log_text in self.CASES:
                self.assertEqual(s.fail(tool, arguments), message)
            self.assertEqual(s.fail("dock_mode_switch", {}), "'mode'")
            self.assertEqual(s.close(), 0)
            log = s.log_messages()
            self.assertFalse([line for line in log if "DBus" in line], log)
            errors = [line for line in log if line.startswith(CONTROL + " - ERROR")]
            self.assertEqual(errors, [CONTROL + " - ERROR - " + case[3] for case in self.CASES])


class EmptyBus(unittest.TestCase):
    """A private session bus without any desktop service on it."""

    @classmethod
    def setUpClass(cls):
        cls.bus = PrivateBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.stop()

    def server(self, version):
        s = Server(env={"QELO_VERSION_FILE": version_file(self, version),
                        "DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.addCleanup(s.cleanup)
        return s

    def test_failures_are_wrapped_in_the_operations_words(self):
        cases = [
            ("switch_wallpaper", {}, "切换壁纸失败: "),
            ("system_theme_switch", {"theme": 1}, "切换系统主题失败: "),
            ("dock_mode_switch", {"mode": 0}, "切换dock模式失败: "),
            ("display_mode", {"mode": "Extend"}, "设置显示模式失败: "),
            ("switch_screen", {}, "切换屏幕失败: "),
            ("display_eyes_protection", {"on": True}, "配置护眼模式失败: "),
            ("adjust_display_brightness", {"brightness": 101, "adjustment": 0}, "调整显示器亮度失败: "),
            ("bluetooth_status", {"on": False}, "设置蓝牙状态失败: "),
            ("get_bluetooth_devices", {}, "打开设备列表失败: "),
            ("wifi_status", {"on": True}, "设置WiFi状态失败: "),
            ("do_system_language_setting", {}, "打开语言设置界面失败: "),
        ]
        for version in ("31", "34", "36"):
            s = self.server(version)
            for tool, arguments, prefix in cases:
                text = s.fail(tool, arguments)
                self.assertTrue(text.startswith(prefix + UNKNOWN + ": "), (version, tool, text))
            # The font size replaces the cause by a fixed text.
            self.assertEqual(s.fail("system_font_size", {}), "获取字体大小失败")
            self.assertEqual(s.fail("system_font_size", {"size": 12}), "设置字体大小失败")
            self.assertEqual(s.close(), 0)

    def test_a_k_desktop_keeps_its_own_failures(self):
        """A K desktop whose calendar service is not running fails as it
        always did, even on a session named GNOME with an opener at hand;
        a machine whose version file names no K desktop hands the event to
        the calendar program."""
        folder = tempfile.mkdtemp(prefix="qelo-e2e-")
        self.addCleanup(shutil.rmtree, folder)
        opened = os.path.join(folder, "opened")
        with open(os.path.join(folder, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\necho "$1" >> %s\n' % opened)
        os.chmod(os.path.join(folder, "xdg-open"), 0o755)
        event = {"start_time": "2026-12-17T09:00:00", "end_time": "2026-12-17T10:00:00",
                 "title": "会议"}
        # A bus that cannot start the machine's own calendar service.
        bus = PrivateBus(activation=False)
        self.addCleanup(bus.stop)
        for version_text, answer in (("Version=34\n", "创建日程失败: 日历服务不可用"),
                                     ("Name=other\n", "已用日历程序打开日程：会议")):
            path = os.path.join(folder, "tarvik-version")
            with open(path, "w") as f:
                f.write(version_text)
            s = Server(env={"QELO_VERSION_FILE": path, "DBUS_SESSION_BUS_ADDRESS": bus.address,
                            "XDG_CURRENT_DESKTOP": "GNOME",
                            "PATH": folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
            self.addCleanup(s.cleanup)
            text, _ = s.call("create_schedule", event)
            self.assertEqual(text, answer)
            self.assertEqual(s.close(), 0)
        with open(opened) as f:
            self.assertEqual(len(f.read().splitlines()), 1)

    def test_log_lines_of_one_failure_in_order(self):
        s = self.server("34")
        text = s.fail("system_theme_switch", {"theme": 1})
        self.assertEqual(s.close(), 0)
        cause = text[len("切换系统主题失败: "):]
        log = s.log_messages()
        start = log.index("tool_registry - INFO - 调用工具: system_theme_switch，参数: {\"theme\": 1}")
        self.assertEqual(log[start + 1:], [
            CONTROL + " - INFO - 尝试切换系统主题: 1",
            "dbus_service.services - ERROR - Failed to get property GlobalTheme for APPEARANCE: " + cause,
            CONTROL + " - ERROR - 切换系统主题时发生错误: " + cause,
            "tool_registry - ERROR - 工具调用时出错 system_theme_switch: 切换系统主题失败: " + cause,
        ])

    def test_no_generation_flag(self):
        s = self.server("20.1")
        self.assertEqual(s.fail("do_system_language_setting"), "不支持的系统版本")
        self.assertEqual(s.fail("get_bluetooth_devices"), "打开设备列表失败: 不支持的系统版本")
        self.assertEqual(s.close(), 0)
        log = s.log_messages()
        self.assertIn(CONTROL + " - ERROR - 不支持的系统版本", log)
        self.assertIn(CONTROL + " - ERROR - 打开设备列表时发生未知错误: 不支持的系统版本", log)
        self.assertFalse([line for line in log if "DBus" in line], log)


if __name__ == "__main__":
    unittest.main()
