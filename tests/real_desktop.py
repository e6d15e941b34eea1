"""A real freedesktop/GNOME desktop for the end-to-end suites.

RealDesktop(parts) starts, in a temp folder, private session and system
dbus-daemons and the real daemons the desktop tools' counterparts talk to,
headless (see tests/REAL_DESKTOP.md for what each offers):

    with RealDesktop(parts={"power", "settings"}) as desk:
        server = Server(env=desk.env())
        ...
        assert desk.get_property("system", POWER, POWER_PATH, POWER, "ActiveProfile") == "balanced"
        assert desk.gsettings_get("org.gnome.desktop.interface", "color-scheme") == "'prefer-dark'"

Parts (each test asks only for what it uses):
    power     polkitd and power-profiles-daemon (fake driver: all three profiles)
    network   NetworkManager in its own network and mount namespaces
    music     mpv with the MPRIS plugin, paused on three short tracks
    display   mutter, headless, with two virtual monitors
    bluez     python3-dbusmock's bluez5 template with one adapter (hci0)
    logind    python3-dbusmock's logind template with one session
    calendar  the calendar data service (D-Bus activated, started up front)
    settings  dconf-service (D-Bus activated, started up front)
    xfconf    Xfce's settings daemon xfconfd (D-Bus activated, started up front)
    xfce      xfconf, and under a virtual X server (Xvfb) xfsettingsd, xfdesktop,
              xfce4-notifyd and xfce4-session (tests/real_desktop_xfce.py)
    ubuntu    settings, with the schemas of Ubuntu's dock and desktop icons
              extensions and of GNOME Shell's extension list (test copies of
              the keys used, tests/data/ubuntu) and Ubuntu's session mode file

The session bus and every daemon run with HOME and the XDG_* folders inside
the temp folder, so nothing is written into the real home. Processes are
stopped by PID on close() (or on a failure half-way through starting).
"""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import wave

import real_desktop_xfce as xfce_part
from desktop_fixture import STOP_TIMEOUT, bus_config, stop_processes

HERE = os.path.dirname(os.path.abspath(__file__))

ALL_PARTS = frozenset({"power", "network", "music", "display", "bluez", "logind",
                       "calendar", "settings", "xfconf",
                       "xfce", "ubuntu"})
SYSTEM_BUS_PARTS = frozenset({"power", "network", "bluez", "logind"})

# How long a daemon may take to answer on its bus (the whole desktop comes up
# in about 3 s on 2 cores; the factor leaves room for a loaded machine).
START_TIMEOUT = 30.0
# Time-out of one read-back call (busctl, gdbus, gsettings).
CALL_TIMEOUT = 20.0
POLL_INTERVAL = 0.05
# How much of a daemon's log an error message shows.
LOG_TAIL = 2000

POLKITD = "/usr/lib/polkit-1/polkitd"
POWER_DAEMON = "/usr/libexec/power-profiles-daemon"
MPRIS_PLUGIN = "/usr/lib/mpv-mpris/mpris.so"

# Bus names and objects.
SYSTEMD = "org.freedesktop.systemd1"
SYSTEMD_PATH = "/org/freedesktop/systemd1"
SYSTEMD_MANAGER = "org.freedesktop.systemd1.Manager"
POWER = "net.hadess.PowerProfiles"
POWER_PATH = "/net/hadess/PowerProfiles"
NM = "org.freedesktop.NetworkManager"
NM_PATH = "/org/freedesktop/NetworkManager"
PLAYER = "org.mpris.MediaPlayer2.mpv"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
MPRIS_PLAYER = "org.mpris.MediaPlayer2.Player"
DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig"
DISPLAY_CONFIG_PATH = "/org/gnome/Mutter/DisplayConfig"
BLUEZ = "org.bluez"
BLUEZ_ADAPTER = "/org/bluez/hci0"
LOGIND = "org.freedesktop.login1"
LOGIND_SESSION = "/org/freedesktop/login1/session/c1"
CALENDAR_FACTORY = "org.gnome.evolution.dataserver.Calendar8"
CALENDAR_SOURCES = "org.gnome.evolution.dataserver.Sources5"
DCONF = "ca.desrt.dconf"
XFCONF = "org.xfce.Xfconf"
XFCONF_PATH = "/org/xfce/Xfconf"
POLKIT = "org.freedesktop.PolicyKit1"

# The music part's tracks: silent mono WAV files of this length.
TRACKS = ("a.wav", "b.wav", "c.wav")
TRACK_SECONDS = 60
TRACK_RATE = 8000

# The session bus activates only the services of the parts asked for (their
# .service files linked into one folder of the desktop's own) and what a test
# puts in {data_dir}/dbus-1/services: a calendar or settings service that a
# part did not ask for is absent, as on a desktop without it.
SESSION_BUS_EXTRA = """
  <servicedir>{linked}</servicedir>
  <servicedir>{own}</servicedir>"""
# The activatable services of each part, by bus name.
PART_SERVICES = {
    "settings": ["ca.desrt.dconf"],
    "calendar": ["org.gnome.evolution.dataserver.Calendar8",
                 "org.gnome.evolution.dataserver.Sources5",
                 "org.gnome.evolution.dataserver.AddressBook10",
                 "org.gnome.evolution.dataserver.UserPrompter0"],
    "xfconf": ["org.xfce.Xfconf"],
}
# No service activation on the system bus: the fixture starts what it needs
# itself, and an activated system service (running as whoever runs the tests)
# could act on the real machine. Other users may connect: polkitd drops to
# its own user.
SYSTEM_BUS_POLICY = """
    <allow user="*"/>"""

NM_CONFIG = """[main]
plugins=keyfile
dns=none
rc-manager=unmanaged
auth-polkit=false

[keyfile]
unmanaged-devices=*
path={keyfiles}

[logging]
level=WARN
"""

# NetworkManager's own namespaces: a fresh /run (its pid file and runtime
# state; the real /run is not needed, the bus address is passed) and a tmpfs
# over its state folder (which remembers WirelessEnabled).
NM_LAUNCH = """set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/NetworkManager
mount -t tmpfs tmpfs /var/lib/NetworkManager
exec NetworkManager --no-daemon --config="$1"
"""

# Programs each part needs (the suites skip when one is missing).
PROGRAMS = {
    None: ["dbus-daemon", "busctl", "gdbus"],
    "power": [POLKITD, POWER_DAEMON],
    "network": ["NetworkManager", "unshare"],
    "music": ["mpv", MPRIS_PLUGIN],
    "display": ["mutter"],
    "bluez": [],
    "logind": [],
    "calendar": ["/usr/libexec/evolution-calendar-factory",
                 "/usr/libexec/evolution-source-registry"],
    "settings": ["gsettings", "/usr/libexec/dconf-service"],
    "xfconf": ["/usr/share/dbus-1/services/org.xfce.Xfconf.service"],
    "xfce": [],  # xfce_part.missing()
    "ubuntu": ["glib-compile-schemas", "gsettings", "/usr/libexec/dconf-service"],
}
# The Ubuntu part's schemas (compiled into the temp folder) and session mode.
UBUNTU_DATA = os.path.join(HERE, "data", "ubuntu")
DBUSMOCK_PARTS = {"bluez", "logind"}
# Owns the bus names given on the session bus and never reads a message, so
# every call to it waits for its time-out (run by the Python that has
# dbus-python).
SILENT_SERVICE = """
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for name in sys.argv[2:]:
    bus.request_name(name)
print("ready", flush=True)
time.sleep(3600)
"""


# How long an asynchronous change (a track change, a setting a daemon
# applies) may take to show.
SETTLE_SECONDS = 10.0


def poll(read, wanted, timeout=SETTLE_SECONDS):
    """The value of read() once it equals `wanted` (or the last one read)."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if value == wanted or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


def _alive(pid):
    """Whether `pid` runs (a zombie waiting for its parent does not)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


def system_data_dirs():
    """The machine's data folders (this process's XDG_DATA_DIRS or the
    standard ones)."""
    return (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share").split(os.pathsep)


class RealDesktopError(RuntimeError):
    pass


def mock_python():
    """A Python with python3-dbusmock (and dbus-python), or None."""
    for python in ("python3", "/usr/bin/python3"):
        found = shutil.which(python)
        if found and subprocess.run([found, "-c", "import dbusmock"], capture_output=True,
                                    timeout=CALL_TIMEOUT).returncode == 0:
            return found
    return None


def missing_programs(parts=ALL_PARTS):
    """What `parts` need that is not installed (empty when all is there)."""
    missing = []
    for part in [None] + sorted(parts):
        for program in PROGRAMS[part]:
            if not (os.path.exists(program) if os.path.isabs(program) else shutil.which(program)):
                missing.append(program)
    if (DBUSMOCK_PARTS | {"calendar"}) & set(parts) and mock_python() is None:
        missing.append("python3-dbusmock")
    if "network" in parts and os.geteuid() != 0:
        missing.append("root (NetworkManager's namespaces)")
    if "xfce" in parts:
        missing += xfce_part.missing()
    return missing


class RealDesktop:
    """Private buses with real desktop daemons on them (see the module text)."""

    def __init__(self, parts=ALL_PARTS):
        parts = frozenset(parts)
        if "xfce" in parts:  # Xfce's programs read their settings from xfconfd
            parts |= {"xfconf"}
        if "ubuntu" in parts:
            parts |= {"settings"}
        unknown = parts - ALL_PARTS
        if unknown:
            raise ValueError("unknown parts: %s" % ", ".join(sorted(unknown)))
        self.parts = parts
        self.tmp = tempfile.mkdtemp(prefix="qelo-realdesk-")
        # polkitd drops to its own user: it must reach the system bus socket.
        os.chmod(self.tmp, 0o755)
        self._procs = []  # (name, Popen)
        self.system_address = None
        #: The X display of the "xfce" part (":N"), else None.
        self.display = None
        #: The compiled schemas of the "ubuntu" part, else None.
        self.schema_dir = None
        self.python = mock_python()
        started = time.monotonic()
        try:
            self._make_folders()
            self.session_address = self._start_bus("session", extra=SESSION_BUS_EXTRA.format(
                linked=self._link_services(), own=os.path.join(self.data_dir, "dbus-1", "services")))
            if parts & SYSTEM_BUS_PARTS:
                self.system_address = self._start_bus("system", policy=SYSTEM_BUS_POLICY)
            self._start_parts()
            #: Seconds from the first bus to every daemon answering.
            self.start_seconds = time.monotonic() - started
        except BaseException:
            self.close()
            raise

    # -- folders and environment ----------------------------------------------
    def _make_folders(self):
        p = lambda *names: os.path.join(self.tmp, *names)  # noqa: E731
        self.home = p("home")
        self.runtime_dir = p("runtime")
        self.data_home = p("home", ".local", "share")
        self.config_home = p("home", ".config")
        self.cache_home = p("home", ".cache")
        self.state_home = p("home", ".local", "state")
        # First in the daemons' XDG_DATA_DIRS, and the only one in the
        # server's: where a test puts its own .desktop files, dbus services
        # or wallpapers. The server reads no data folder of the machine (a
        # theme package's wallpapers or applications would change what it
        # finds), only the system's compiled settings schemas, linked in.
        self.data_dir = p("share")
        self.config_dir = p("xdg")
        for d in (self.home, self.data_home, self.config_home, self.cache_home, self.state_home,
                  self.data_dir, self.config_dir):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime_dir, mode=0o700)
        for folder in system_data_dirs():
            schemas = os.path.join(folder, "glib-2.0", "schemas")
            if os.path.exists(os.path.join(schemas, "gschemas.compiled")):
                os.makedirs(os.path.join(self.data_dir, "glib-2.0"))
                os.symlink(schemas, os.path.join(self.data_dir, "glib-2.0", "schemas"))
                break
        if "ubuntu" in self.parts:
            self.schema_dir = p("ubuntu-schemas")
            os.makedirs(self.schema_dir)
            subprocess.run(["glib-compile-schemas", "--strict", "--targetdir=" + self.schema_dir,
                            UBUNTU_DATA], check=True, capture_output=True, timeout=CALL_TIMEOUT)
            modes = os.path.join(self.data_dir, "gnome-shell", "modes")
            os.makedirs(modes)
            shutil.copy(os.path.join(UBUNTU_DATA, "ubuntu.json"), modes)

    def _link_services(self):
        """A folder with links to the .service files of the parts' services,
        found in the system's data folders; returns its path."""
        linked = os.path.join(self.tmp, "activatable")
        os.makedirs(linked)
        for part in self.parts & PART_SERVICES.keys():
            for name in PART_SERVICES[part]:
                for folder in system_data_dirs():
                    found = os.path.join(folder, "dbus-1", "services", name + ".service")
                    if os.path.exists(found):
                        os.symlink(found, os.path.join(linked, name + ".service"))
                        break
        return linked

    def _base_env(self, machine_data=True):
        """The daemons' environment; `machine_data` False leaves the
        machine's data folders out of XDG_DATA_DIRS (the server's)."""
        data_dirs = [self.data_dir] + (system_data_dirs() if machine_data else [])
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "USER": os.environ.get("USER", "root"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_STATE_HOME": self.state_home,
            "XDG_DATA_DIRS": os.pathsep.join(data_dirs),
            "XDG_CONFIG_DIRS": self.config_dir + os.pathsep + "/etc/xdg",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "DBUS_SESSION_BUS_ADDRESS": getattr(self, "session_address", None) or "",
            # Nothing listens there when no part needs the system bus.
            "DBUS_SYSTEM_BUS_ADDRESS": self.system_address or
            "unix:path=" + os.path.join(self.tmp, "no-system-bus"),
            "GSETTINGS_BACKEND": "dconf",
        }
        if self.display:
            env["DISPLAY"] = self.display
        if self.schema_dir:
            env["GSETTINGS_SCHEMA_DIR"] = self.schema_dir
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def env(self, **extra):
        """The environment for Server(env=...): both buses, HOME and XDG_*
        in the temp folder, XDG_CURRENT_DESKTOP=GNOME and PATH. Keyword
        arguments are added (None removes a name)."""
        return self._with(self._base_env(machine_data=False), extra)

    @staticmethod
    def _with(env, extra):
        """`env` with the names of `extra` set (None removes a name)."""
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    # -- processes --------------------------------------------------------------
    def _log(self, name):
        return open(os.path.join(self.tmp, name + ".log"), "ab")

    def _spawn(self, name, argv, env=None, **kw):
        with self._log(name) as log:
            proc = subprocess.Popen(argv, env=env or self._base_env(),
                                    stdin=kw.pop("stdin", subprocess.DEVNULL),
                                    stdout=kw.pop("stdout", log), stderr=log,
                                    start_new_session=True, cwd=self.tmp, **kw)
        self._procs.append((name, proc))
        return proc

    def _start_bus(self, name, **config_parts):
        config = os.path.join(self.tmp, name + "-bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(bus_config(os.path.join(self.tmp, name + "-bus.socket"), name,
                               **config_parts))
        proc = self._spawn(name + "-bus", ["dbus-daemon", "--config-file=" + config, "--nofork",
                                           "--print-address=1"], stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], START_TIMEOUT)
        address = proc.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise RealDesktopError("dbus-daemon (%s) did not start (exit status %s)"
                                   % (name, proc.poll()))
        return address

    def _start_parts(self):
        # Everything is launched first, then waited for, so the daemons
        # start side by side.
        waits = []  # (bus, name, process or None)
        if "power" in self.parts:
            waits.append(("system", POLKIT, self._spawn("polkitd", [POLKITD, "--no-debug"])))
            env = self._base_env()
            env["POWER_PROFILE_DAEMON_FAKE_DRIVER"] = "1"
            waits.append(("system", POWER, self._spawn("power-profiles-daemon",
                                                       [POWER_DAEMON], env=env)))
        if "network" in self.parts:
            waits.append(("system", NM, self._start_network()))
        if "music" in self.parts:
            waits.append(("session", PLAYER, self._start_music()))
        if "display" in self.parts:
            waits.append(("session", DISPLAY_CONFIG, self._spawn("mutter", [
                "mutter", "--headless", "--wayland", "--no-x11", "--sm-disable",
                "--virtual-monitor", "1024x768", "--virtual-monitor", "1024x768"])))
        if "bluez" in self.parts:
            waits.append(("system", BLUEZ, self._start_mock("bluez5")))
        if "logind" in self.parts:
            waits.append(("system", LOGIND, self._start_mock("logind")))
        if "xfce" in self.parts:
            waits += xfce_part.start(self, START_TIMEOUT)
        for part, names in (("settings", [DCONF]), ("xfconf", [XFCONF]),
                            ("calendar", [CALENDAR_SOURCES, CALENDAR_FACTORY])):
            if part in self.parts:
                for name in names:
                    self._activate(name)
                    waits.append(("session", name, None))
        for bus, name, proc in waits:
            self._wait_for_name(bus, name, proc)
        if "bluez" in self.parts:
            self.call("system", BLUEZ, "/", "org.bluez.Mock", "AddAdapter", "ss", "hci0", "qelo")
        if "logind" in self.parts:
            self.call("system", LOGIND, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                      "AddSession", "ssusb", "c1", "seat0", os.getuid(), "qelo", "true")
            # What the brightness tools call on a session; GetCalls shows it.
            self.call("system", LOGIND, LOGIND_SESSION, "org.freedesktop.DBus.Mock",
                      "AddMethod", "sssss", "org.freedesktop.login1.Session", "SetBrightness",
                      "ssu", "", "")

    def _start_network(self):
        nm = os.path.join(self.tmp, "nm")
        os.makedirs(os.path.join(nm, "system-connections"))
        config = os.path.join(nm, "NetworkManager.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(NM_CONFIG.format(keyfiles=os.path.join(nm, "system-connections")))
        return self._spawn("NetworkManager", ["unshare", "--net", "--mount", "sh", "-c",
                                              NM_LAUNCH, "sh", config])

    def _start_music(self):
        tracks = []
        for name in TRACKS:
            path = os.path.join(self.tmp, name)
            with wave.open(path, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(1)
                w.setframerate(TRACK_RATE)
                w.writeframes(b"\x80" * (TRACK_RATE * TRACK_SECONDS))
            tracks.append(path)
        return self._spawn("mpv", ["mpv", "--no-config", "--script=" + MPRIS_PLUGIN, "--ao=null",
                                   "--vo=null", "--idle=yes", "--pause", "--no-terminal"]
                           + tracks)

    def _start_mock(self, template):
        if not self.python:
            raise RealDesktopError("python3-dbusmock is not installed")
        return self._spawn("dbusmock-" + template, [self.python, "-m", "dbusmock", "--system",
                                                    "--template", template])

    def _activate(self, name):
        self.call("session", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus", "StartServiceByName", "su", name, 0)

    def _wait_for_name(self, bus, name, proc):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if name in self.names(bus):
                return
            if proc is not None and proc.poll() is not None:
                raise RealDesktopError("%s exited (status %s) before owning %s:\n%s"
                                       % (proc.args[0], proc.returncode, name,
                                          self._log_tail(proc)))
            if time.monotonic() > deadline:
                raise RealDesktopError("%s did not appear on the %s bus:\n%s"
                                       % (name, bus, self._log_tail(proc)))
            time.sleep(POLL_INTERVAL)

    def _log_tail(self, proc):
        """The end of a process's log (its stderr), for error messages."""
        names = [n for n, p in self._procs if p is proc]
        path = os.path.join(self.tmp, (names[0] if names else "session-bus") + ".log")
        try:
            with open(path, "rb") as f:
                return f.read()[-LOG_TAIL:].decode(errors="replace")
        except OSError:
            return ""

    def pids(self):
        """The processes this desktop started (buses, daemons, mocks); the
        D-Bus activated services are children of the session bus."""
        return {name: proc.pid for name, proc in self._procs}

    def silent_service(self, *names):
        """Starts a process that owns `names` on the session bus and never
        answers; returns it once the names are owned (stop_silent() or
        close() stops it). Needs dbus-python (python3-dbusmock brings it)."""
        if not self.python:
            raise RealDesktopError("dbus-python missing (scripts/deps.sh test)")
        proc = self._spawn("silent", [self.python, "-c", SILENT_SERVICE, self.session_address,
                                      *names], stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], START_TIMEOUT)
        if not ready or proc.stdout.readline() != b"ready\n":
            raise RealDesktopError("the silent service did not start: " + self._log_tail(proc))
        return proc

    def bus_peer(self, *args):
        """Starts tests/bus_peer.py on the session bus with `args` (see
        there), its stdin and stdout on pipes; returns it once its names
        are owned (stop_silent() or close() stops it). Needs dbus-python."""
        if not self.python:
            raise RealDesktopError("dbus-python missing (scripts/deps.sh test)")
        proc = self._spawn("peer", [self.python, os.path.join(HERE, "bus_peer.py"),
                                    self.session_address, *args],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], START_TIMEOUT)
        if not ready or proc.stdout.readline() != b"ready\n":
            raise RealDesktopError("the bus peer did not start: " + self._log_tail(proc))
        return proc

    def service_manager(self, environment):
        """Starts a user service manager on the session bus: a
        python3-dbusmock object at systemd's name and path whose Manager
        property Environment is the list of "NAME=value" texts
        `environment` (what a systemd session holds); returns it once it
        answers (stop_silent() or close() stops it)."""
        if not self.python:
            raise RealDesktopError("python3-dbusmock is not installed")
        proc = self._spawn("service-manager", [
            self.python, "-m", "dbusmock", "--session", SYSTEMD, SYSTEMD_PATH, SYSTEMD_MANAGER])
        self._wait_for_name("session", SYSTEMD, proc)
        self.call("session", SYSTEMD, SYSTEMD_PATH, "org.freedesktop.DBus.Mock", "AddProperty",
                  "ssv", SYSTEMD_MANAGER, "Environment", "as", len(environment), *environment)
        return proc

    def stop_silent(self, proc):
        """Stops a process of silent_service()."""
        stop_processes([proc])
        self._procs = [(n, p) for n, p in self._procs if p is not proc]

    def activated_pid(self, program):
        """The PID of the service the session bus activated whose program is
        named `program` ("dconf-service"), or None."""
        for pid in self._activated():
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() == program[:15]:
                        return pid
            except OSError:
                continue
        return None

    def close(self):
        """Stops every process by PID: first the services the session bus
        activated (the bus reaps them), then the daemons, the buses last.
        Removes the temp folder."""
        self._stop(self._activated())
        stop_processes([proc for _, proc in self._procs])
        self._procs = []
        # One that outlived its bus (it is no child of ours).
        self._stop(self._activated())
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _activated(self):
        """PIDs of the processes the session bus started (dconf-service,
        the calendar services...): found by the runtime folder in their
        environment, which only this desktop's processes have."""
        marker = ("XDG_RUNTIME_DIR=" + self.runtime_dir).encode()
        ours = {proc.pid for _, proc in self._procs}
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) in ours or int(pid) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                continue
        return found

    @staticmethod
    def _stop(pids):
        """SIGTERM to `pids`, SIGKILL to those still there after STOP_TIMEOUT."""
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + STOP_TIMEOUT
        for pid in pids:
            while _alive(pid):
                if time.monotonic() > deadline:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    break
                time.sleep(POLL_INTERVAL)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- read-back helpers --------------------------------------------------------
    def _address(self, bus):
        address = self.session_address if bus == "session" else self.system_address
        if not address:
            raise RealDesktopError("no %s bus in this desktop" % bus)
        return address

    def busctl(self, bus, *args):
        """Runs busctl on one of the buses; its JSON answer, parsed."""
        result = subprocess.run(["busctl", "--address=" + self._address(bus), "--json=short"]
                                + [str(a) for a in args], capture_output=True,
                                env=self._base_env(), timeout=CALL_TIMEOUT)
        if result.returncode != 0:
            raise RealDesktopError("busctl %s: %s" % (" ".join(map(str, args)),
                                                      result.stderr.decode(errors="replace")))
        out = result.stdout.decode()
        return json.loads(out) if out.strip() else None

    def call(self, bus, dest, path, iface, method, signature="", *args):
        """Calls a method; its reply's values as a list (busctl's JSON:
        a variant is {"type": ..., "data": ...})."""
        answer = self.busctl(bus, "call", dest, path, iface, method, signature, *args) \
            if signature else self.busctl(bus, "call", dest, path, iface, method)
        return answer["data"] if answer else []

    def get_property(self, bus, dest, path, iface, name):
        """A property's value."""
        return self.busctl(bus, "get-property", dest, path, iface, name)["data"]

    def set_property(self, bus, dest, path, iface, name, signature, value):
        self.busctl(bus, "set-property", dest, path, iface, name, signature, value)

    def names(self, bus):
        """The names owned on a bus."""
        return set(self.call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ListNames")[0])

    def gsettings_get(self, schema, key):
        """A settings key as `gsettings get` prints it (GVariant text)."""
        return self._gsettings("get", schema, key)

    def gsettings_set(self, schema, key, value):
        """Sets a key from GVariant text (such as "'prefer-dark'" or "1.25")."""
        self._gsettings("set", schema, key, value)

    def _gsettings(self, *args):
        result = subprocess.run(["gsettings"] + list(args), capture_output=True,
                                env=self._base_env(), timeout=CALL_TIMEOUT)
        if result.returncode != 0:
            raise RealDesktopError("gsettings %s: %s" % (" ".join(args),
                                                         result.stderr.decode(errors="replace")))
        return result.stdout.decode().strip()

    def xfconf_get(self, channel, prop):
        """An Xfce setting's value (None when it is not set)."""
        try:
            [value] = self.call("session", XFCONF, XFCONF_PATH, XFCONF, "GetProperty", "ss",
                                channel, prop)
        except RealDesktopError as e:
            if "PropertyNotFound" in str(e) or "does not exist" in str(e):
                return None
            raise
        return value["data"]

    def xfconf_set(self, channel, prop, signature, value):
        self.call("session", XFCONF, XFCONF_PATH, XFCONF, "SetProperty", "ssv", channel, prop,
                  signature, value)

    def monitors(self):
        """Mutter's GetCurrentState: {"serial", "monitors": [{"connector",
        "mode", "is_current"...}], "logical": [{"x", "y", "scale", "primary",
        "connectors"}]}; only the monitors in a logical monitor are on."""
        serial, monitors, logical, _props = self.call(
            "session", DISPLAY_CONFIG, DISPLAY_CONFIG_PATH, DISPLAY_CONFIG, "GetCurrentState")
        result = {"serial": serial, "monitors": [], "logical": []}
        for (connector, vendor, product, number), modes, props in monitors:
            current = [m[0] for m in modes if m[6].get("is-current", {}).get("data")]
            result["monitors"].append({"connector": connector, "modes": [m[0] for m in modes],
                                       "current_mode": current[0] if current else None})
        for x, y, scale, transform, primary, specs, props in logical:
            result["logical"].append({"x": x, "y": y, "scale": scale, "primary": primary,
                                      "connectors": [s[0] for s in specs]})
        return result

    def apply_monitors(self, layout, method=1):
        """ApplyMonitorsConfig with the current serial: `layout` is a list of
        (x, y, scale, primary, [(connector, mode id)]); method 1 is
        temporary (the desktop's keep-or-revert), 2 persistent."""
        serial = self.monitors()["serial"]
        args = [serial, method, len(layout)]
        for x, y, scale, primary, specs in layout:
            args += [x, y, scale, 0, "true" if primary else "false", len(specs)]
            for connector, mode in specs:
                args += [connector, mode, 0]
        args.append(0)
        self.call("session", DISPLAY_CONFIG, DISPLAY_CONFIG_PATH, DISPLAY_CONFIG,
                  "ApplyMonitorsConfig", "uua(iiduba(ssa{sv}))a{sv}", *args)

    def player(self, name):
        """A property of the player (PlaybackStatus, Position in
        microseconds, Metadata...)."""
        return self.get_property("session", PLAYER, MPRIS_PATH, MPRIS_PLAYER, name)

    def calendar(self, *args):
        """Runs tests/real_desktop_calendar.py (OpenCalendar, Open and the
        request on one connection, as the service requires); its JSON."""
        result = subprocess.run([self.python, os.path.join(HERE, "real_desktop_calendar.py")]
                                + list(args), capture_output=True, env=self._base_env(),
                                timeout=CALL_TIMEOUT)
        if result.returncode != 0:
            raise RealDesktopError("calendar %s: %s" % (args[0],
                                                        result.stderr.decode(errors="replace")))
        return json.loads(result.stdout)

    def calendar_events(self):
        """The events in the personal calendar, as iCalendar texts."""
        return self.calendar("list")

    def create_event(self, ics):
        """Creates an event (a VEVENT text) in the personal calendar; its uids."""
        return self.calendar("create", ics)
