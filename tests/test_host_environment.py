"""The server started as MCP hosts start it: by the official TypeScript
client with its default environment (HOME, LOGNAME, PATH, SHELL, TERM,
USER), the session bus reachable only at /run/user/<uid>/bus (a private
mount namespace), against GNOME's real settings daemon. The server finds
the rest of the session itself: from the user's service manager on the bus,
else from the desktop shell's bus name and the standard runtime folder; a
variable the host passes still wins."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

import real_desktop as rd
from harness import BIN, Server
from real_desktop import RealDesktop

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "client", "host_session.mjs")
NAMESPACE = os.path.join(HERE, "user_runtime_namespace.py")
HOST_VARIABLES = ["HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER"]
INTERFACE = "org.gnome.desktop.interface"
BACKGROUND = "org.gnome.desktop.background"
NOTIFICATIONS = "org.gnome.desktop.notifications"
COLOR = "org.gnome.settings-daemon.plugins.color"
SESSION_LOG = "desktop.session - INFO - 用户会话环境: "


def unavailable():
    if os.geteuid() != 0:
        return "a private mount namespace needs root"
    if not os.path.isdir("/run/user"):
        return "no /run/user on this machine"
    if not os.path.isdir(os.path.join(HERE, "client", "node_modules")):
        return "the MCP client is not installed (scripts/deps.sh test)"
    missing = rd.missing_programs({"settings"})
    if missing or not rd.mock_python():
        return "dconf-service or python3-dbusmock missing (scripts/deps.sh test)"
    return None


@unittest.skipIf(unavailable(), unavailable())
class StartedLikeAnSdkHost(unittest.TestCase):

    def setUp(self):
        self.desk = RealDesktop(parts={"settings"})
        self.addCleanup(self.desk.close)
        # Where a systemd session has its bus: in the runtime folder.
        os.symlink(self.desk.session_address.split("path=", 1)[1].split(",")[0],
                   os.path.join(self.desk.runtime_dir, "bus"))

    def host(self, calls, env=None):
        """Runs `calls` through the official client as a host would start
        the server; the names of the server's environment and the answers
        as (text, isError)."""
        plan = {"command": sys.executable, "args": [NAMESPACE, self.desk.runtime_dir, BIN],
                "calls": calls}
        if env:
            plan["env"] = env
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(plan, f)
        self.addCleanup(os.unlink, f.name)
        # The host itself runs in the full session; the client passes on
        # only its default variables.
        host_env = self.desk.env(LOGNAME="root", USER="root", SHELL="/bin/sh", TERM="dumb",
                                 DISPLAY=":99")
        run = subprocess.run(["node", HOST, f.name], env=host_env, capture_output=True,
                             timeout=120, cwd=os.path.dirname(HOST))
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        answer = json.loads(run.stdout.decode().strip().splitlines()[-1])
        return answer["environment"], [(r["text"], r["isError"]) for r in answer["results"]]

    def session_log(self):
        """The last line of the server's report of what it found."""
        path = os.path.join(self.desk.home, ".cache/tarvik/qelo-ai-agent/qelo-mcp-servers.log")
        with open(path, encoding="utf-8") as f:
            lines = [line.rstrip("\n").split(" - ", 1)[1] for line in f if SESSION_LOG in line]
        return lines[-1][len(SESSION_LOG):]

    def get(self, schema, key):
        return self.desk.gsettings_get(schema, key)

    def test_the_service_managers_session_gives_the_same_answers_and_effects(self):
        desk = self.desk
        desk.service_manager(["LANG=C.UTF-8", "XDG_CURRENT_DESKTOP=GNOME",
                              "XDG_DATA_DIRS=" + desk.data_dir,
                              "XDG_RUNTIME_DIR=" + desk.runtime_dir,
                              "DISPLAY=:42", "XDG_SESSION_TYPE=x11"])
        picture = os.path.join(desk.tmp, "picture.png")
        with open(picture, "wb") as f:
            f.write(b"\x89PNG")
        apps = os.path.join(desk.data_dir, "applications")
        os.makedirs(apps)
        marker = os.path.join(desk.tmp, "display-seen")
        with open(os.path.join(apps, "qelo-probe.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Probe\n"
                    "Exec=sh -c 'printf %%s \"$DISPLAY\" > %s'\n" % marker)
        calls = [["system_theme_switch", {"theme": 1}], ["system_font_size", {"size": 14}],
                 ["switch_wallpaper", {"file_url": picture}], ["no_disturb", {"state": True}],
                 ["display_eyes_protection", {"on": True}], ["get_installed_apps", {}],
                 ["launch_app", {"app_name": "qelo-probe.desktop"}]]

        environment, stripped = self.host(calls)
        self.assertEqual(environment, HOST_VARIABLES)
        self.assertEqual(stripped[:5], [("成功切换主题为: 深色", False), ("成功设置系统字体大小为: 14", False),
                                        ("成功设置壁纸: " + picture, False), ("成功开启勿扰模式", False),
                                        ("护眼模式已启用", False)])
        # The session's data folders are listed (the machine's own
        # application folders are, whatever the environment).
        self.assertIn({"name": "Probe", "app": "qelo-probe.desktop"}, json.loads(stripped[5][0]))
        self.assertEqual(stripped[6], ("成功启动应用 qelo-probe.desktop", False))
        self.assertEqual(
            [self.get(INTERFACE, "color-scheme"), self.get(BACKGROUND, "picture-uri"),
             self.get(NOTIFICATIONS, "show-banners"), self.get(COLOR, "night-light-enabled")],
            ["'prefer-dark'", "'file://%s'" % picture, "false", "true"])
        self.assertAlmostEqual(float(self.get(INTERFACE, "text-scaling-factor")), 14 / 11)
        # The program it started got the session's display.
        self.assertEqual(poll(lambda: os.path.exists(marker) and open(marker).read()), ":42")
        self.assertEqual(self.session_log(),
                         "已补全 XDG_CURRENT_DESKTOP=GNOME（服务管理器）, XDG_DATA_DIRS=%s（服务管理器）, "
                         "XDG_RUNTIME_DIR=%s（服务管理器）, DISPLAY=:42（服务管理器）, "
                         "XDG_SESSION_TYPE=x11（服务管理器）；未找到 WAYLAND_DISPLAY"
                         % (desk.data_dir, desk.runtime_dir))

        # The same calls with the host passing the whole session.
        full = Server(env=desk.env())
        self.addCleanup(full.cleanup)
        self.assertEqual([full.call(name, arguments) for name, arguments in calls],
                         [(text, error) for text, error in stripped])

    def test_without_a_service_manager_the_shells_name_tells_the_desktop(self):
        # Nothing on the bus names the desktop: the K way's own failure.
        _, [(text, error)] = self.host([["system_theme_switch", {"theme": 1}]])
        self.assertTrue(error and text.startswith(
            "切换系统主题失败: org.freedesktop.DBus.Error.ServiceUnknown: "), text)
        self.assertEqual(self.get(INTERFACE, "color-scheme"), "'default'")

        self.desk.silent_service("org.gnome.Shell")
        _, answers = self.host([["system_theme_switch", {"theme": 1}],
                                ["system_font_size", {"size": 16}]])
        self.assertEqual(answers, [("成功切换主题为: 深色", False), ("成功设置系统字体大小为: 16", False)])
        self.assertEqual(self.get(INTERFACE, "color-scheme"), "'prefer-dark'")
        self.assertAlmostEqual(float(self.get(INTERFACE, "text-scaling-factor")), 16 / 11)
        self.assertEqual(self.session_log(),
                         "已补全 XDG_CURRENT_DESKTOP=GNOME（总线名称 org.gnome.Shell）, "
                         "XDG_RUNTIME_DIR=/run/user/%d（默认位置）；"
                         "未找到 XDG_DATA_DIRS, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE"
                         % os.getuid())

    def test_the_hosts_own_desktop_name_wins(self):
        self.desk.service_manager(["XDG_CURRENT_DESKTOP=KDE",
                                   "XDG_RUNTIME_DIR=" + self.desk.runtime_dir])
        call = [["system_theme_switch", {"theme": 1}]]
        _, answers = self.host(call)
        self.assertEqual(answers, [("切换系统主题失败: 当前桌面（KDE）不提供主题切换", True)])
        environment, answers = self.host(call, env={"XDG_CURRENT_DESKTOP": "GNOME"})
        self.assertEqual(environment, sorted(HOST_VARIABLES + ["XDG_CURRENT_DESKTOP"]))
        self.assertEqual(answers, [("成功切换主题为: 深色", False)])
        self.assertEqual(self.get(INTERFACE, "color-scheme"), "'prefer-dark'")


def poll(read, timeout=10.0):
    """read() once it gives something true (or the last value)."""
    deadline = time.monotonic() + timeout
    while not (value := read()) and time.monotonic() < deadline:
        time.sleep(0.05)
    return value


if __name__ == "__main__":
    unittest.main()
