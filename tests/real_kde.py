"""A real KDE Plasma session, headless, for the end-to-end suites.

RealKde() starts, in a temp folder like RealDesktop (tests/real_desktop.py),
a private session bus and on it:

    kwin_wayland --virtual   two virtual 1024x768 outputs (Virtual-0, Virtual-1), its
                             Wayland socket in the temp runtime folder
    kactivitymanagerd        what the shell needs before it loads
    kscreen_backend_launcher KScreen's helper, for kscreen-doctor
    plasmashell              software Qt Quick, a Wayland client of that KWin

all with the session's environment (XDG_CURRENT_DESKTOP=KDE,
WAYLAND_DISPLAY, QT_QPA_PLATFORM=wayland, QT_QUICK_BACKEND=software).
KWin runs from a copy in the temp folder: Debian gives /usr/bin/kwin_wayland
the file capability CAP_SYS_RESOURCE, which a container without it in its
bounding set refuses to execute (EPERM); the copy has none (KWin uses it
only to raise its own limits).

    with RealKde() as kde:
        server = Server(env=kde.env())
        ...
        kde.kreadconfig("kdeglobals", "General", "ColorScheme")
        kde.night_light()["enabled"]
        kde.screens()
        kde.shell_script("print(desktops().length)")
"""
import json
import os
import shutil
import signal
import subprocess
import time

from real_desktop import CALL_TIMEOUT, POLL_INTERVAL, START_TIMEOUT, RealDesktop, \
    RealDesktopError

KWIN = "/usr/bin/kwin_wayland"
LIBEXEC = "/usr/lib/x86_64-linux-gnu/libexec"
ACTIVITY_MANAGER = LIBEXEC + "/kactivitymanagerd"
KSCREEN_HELPER = LIBEXEC + "/kf5/kscreen_backend_launcher"
WAYLAND_SOCKET = "wayland-qelo"
PROGRAMS = [KWIN, ACTIVITY_MANAGER, KSCREEN_HELPER, "plasmashell", "kscreen-doctor",
            "kwriteconfig5", "kreadconfig5", "plasma-apply-colorscheme", "dbus-daemon",
            "busctl"]

KWIN_NAME = "org.kde.KWin"
SHELL_NAME = "org.kde.plasmashell"
KSCREEN_NAME = "org.kde.KScreen"
ACTIVITY_NAME = "org.kde.ActivityManager"


def missing_programs():
    """What the KDE session needs that is not installed."""
    return [p for p in PROGRAMS
            if not (os.path.exists(p) if os.path.isabs(p) else shutil.which(p))]


class RealKde(RealDesktop):
    """KWin, the shell and KScreen's helper on a private session bus."""

    def __init__(self):
        super().__init__(parts=())

    def _base_env(self, machine_data=True):
        env = super()._base_env(machine_data)
        env.update({
            "XDG_CURRENT_DESKTOP": "KDE",
            "KDE_FULL_SESSION": "true",
            "KDE_SESSION_VERSION": "5",
            "XDG_SESSION_TYPE": "wayland",
            "WAYLAND_DISPLAY": WAYLAND_SOCKET,
            "QT_QPA_PLATFORM": "wayland",
            "QT_QUICK_BACKEND": "software",
        })
        env.pop("GSETTINGS_BACKEND", None)
        return env

    def env(self, **extra):
        """The server's environment: that of the session's programs (the
        machine's data folders after the desktop's own, as in a session:
        the colour schemes are there), with `extra` as in RealDesktop."""
        return self._with(self._base_env(), extra)

    def _start_parts(self):
        kwin = os.path.join(self.tmp, "kwin_wayland")
        shutil.copyfile(KWIN, kwin)
        os.chmod(kwin, 0o755)
        self._spawn("kwin", [kwin, "--virtual", "--socket", WAYLAND_SOCKET, "--width", "1024",
                             "--height", "768", "--output-count", "2", "--no-lockscreen",
                             "--no-global-shortcuts"])
        kwin_proc = self._procs[-1][1]
        self._wait_for_name("session", KWIN_NAME, kwin_proc)
        waits = [(ACTIVITY_NAME, self._spawn("kactivitymanagerd", [ACTIVITY_MANAGER])),
                 (KSCREEN_NAME, self._spawn("kscreen-helper", [KSCREEN_HELPER]))]
        for name, proc in waits:
            self._wait_for_name("session", name, proc)
        shell = self._spawn("plasmashell", ["plasmashell", "--no-respawn"])
        self._wait_for_name("session", SHELL_NAME, shell)
        # The shell owns its name before its desktops are loaded.
        deadline = time.monotonic() + START_TIMEOUT
        while self.shell_script("print(desktops().length)") in ("", "0"):
            if time.monotonic() > deadline:
                raise RealDesktopError("plasmashell loaded no desktop:\n" + self._log_tail(shell))
            time.sleep(POLL_INTERVAL)

    def close(self):
        """As RealDesktop's, but what the session's programs left running
        (kcminit runs that the session starts on a settings change wait for
        an X display and ignore SIGTERM) is killed outright first, by PID."""
        for pid in self._activated():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        super().close()

    # -- read-back helpers ------------------------------------------------------
    def _run(self, argv):
        result = subprocess.run(argv, capture_output=True, env=self._base_env(),
                                timeout=CALL_TIMEOUT)
        if result.returncode != 0:
            raise RealDesktopError("%s: %s" % (" ".join(argv),
                                               result.stderr.decode(errors="replace")))
        return result.stdout.decode().rstrip("\n")

    def kreadconfig(self, file, group, key):
        """A setting as kreadconfig5 reads it ("" when unset)."""
        return self._run(["kreadconfig5", "--file=" + file, "--group=" + group, "--key=" + key])

    def kwriteconfig(self, file, group, key, value):
        self._run(["kwriteconfig5", "--file=" + file, "--group=" + group, "--key=" + key,
                   "--", value])

    def shell_script(self, script):
        """What a plasmashell script printed."""
        [printed] = self.call("session", SHELL_NAME, "/PlasmaShell", "org.kde.PlasmaShell",
                              "evaluateScript", "s", script)
        return printed

    def wallpaper(self):
        """The first desktop's image wallpaper (a file URL)."""
        return self.shell_script(
            'var d = desktops()[0]; d.currentConfigGroup = ["Wallpaper", "org.kde.image",'
            ' "General"]; print(d.readConfig("Image"));')

    def folder_sort_modes(self):
        """The sort mode of every Folder View desktop."""
        return json.loads(self.shell_script(
            'var m = []; var ds = desktops(); for (var i = 0; i < ds.length; ++i) {'
            ' var d = ds[i]; if (d.type != "org.kde.plasma.folder") continue;'
            ' d.currentConfigGroup = ["General"]; m.push(Number(d.readConfig("sortMode", -1))); }'
            ' print(JSON.stringify(m));'))

    def night_light(self):
        """KWin's night light properties (enabled, targetTemperature...)."""
        props = self.call("session", KWIN_NAME, "/ColorCorrect",
                          "org.freedesktop.DBus.Properties", "GetAll", "s",
                          "org.kde.kwin.ColorCorrect")[0]
        return {k: v["data"] for k, v in props.items()}

    def screens(self):
        """The outputs as kscreen-doctor -j lists them, by name: enabled,
        position (x, y) and priority (1 is the primary)."""
        outputs = json.loads(self._run(["kscreen-doctor", "-j"]))["outputs"]
        return {o["name"]: {"enabled": o["enabled"], "pos": (o["pos"]["x"], o["pos"]["y"]),
                            "priority": o.get("priority")} for o in outputs}

    def programs(self):
        """The command lines (lists) of what runs in this session besides
        the fixture's own processes."""
        found = []
        for pid in self._activated():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    found.append([a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]])
            except OSError:
                continue
        return found

    def set_screens(self, *settings):
        self._run(["kscreen-doctor", "--"] + list(settings))
