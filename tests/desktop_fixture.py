"""A private desktop for the end-to-end suites.

Desktop(version) starts two private dbus-daemons (one as the session bus,
one as the system bus), runs the stand-in desktop of that version on them,
and gives the environment to start the server binary with (the buses, the
version file, the wex-* stand-ins first on PATH):

    with Desktop("34") as desk:
        server = Server(env=desk.env())
        server.ok("system_font_size", {"size": 16})
        [call] = desk.calls("APPEARANCE")
        assert call["args"][2]["value"] == {"type": "d", "value": 12.0}

Objects are named by their service key ("DISPLAY"), the launchers and other
names by their bus name; members by method or property name ("FontSize",
or "Get:FontSize" / "Set:FontSize" for one direction, "*" for all).
close() (or leaving the with block) ends every process it started.
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STANDIN_BIN = os.path.abspath(os.environ.get("QELO_STANDIN_BIN") or os.path.join(
    ROOT, "build", "release", "standin", "qelo-desktop-standin"))
# wex-dconfig and wex-am stand-ins, put first on PATH.
STANDIN_TOOLS = os.path.join(ROOT, "standin", "bin")

FAILED = "org.freedesktop.DBus.Error.Failed"
START_TIMEOUT = 10.0
# Seconds a process may take to end after SIGTERM before it is killed.
STOP_TIMEOUT = 5.0

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{type}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>{extra}
  <policy context="default">{policy}
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def bus_config(socket, bus_type="session", extra="", policy=""):
    """A private bus's configuration: anyone on it may own any name and
    send anything; `extra` (elements such as servicedirs) and `policy`
    (more rules) are added as they are."""
    return BUS_CONFIG.format(type=bus_type, socket=socket, extra=extra, policy=policy)


def stop_processes(procs, timeout=STOP_TIMEOUT):
    """Ends the Popen objects `procs`, last first: SIGTERM, then SIGKILL for
    those still running after `timeout` seconds; closes their stdin and
    stdout pipes."""
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + timeout
    for proc in reversed(procs):
        try:
            proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        for stream in (proc.stdin, proc.stdout):
            if stream:
                stream.close()


class DesktopError(RuntimeError):
    pass


class Desktop:
    """Private session and system buses with the stand-in desktop on them."""

    def __init__(self, version="34", system_bus=True):
        self.version = version
        self.tmp = tempfile.mkdtemp(prefix="qelo-desktop-")
        self.state_dir = os.path.join(self.tmp, "standin")
        os.makedirs(self.state_dir, mode=0o700)
        self.version_file = os.path.join(self.tmp, "tarvik-version")
        with open(self.version_file, "w", encoding="utf-8") as f:
            f.write("Version=%s\n" % version)
        self._procs = []
        try:
            self.session_address = self._start_bus("session")
            self.system_address = self._start_bus("system") if system_bus else None
            self.standin = self._start_standin()
        except BaseException:
            self.close()
            raise

    # -- processes -----------------------------------------------------------
    def _start_bus(self, name):
        config = os.path.join(self.tmp, name + ".conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(bus_config(os.path.join(self.tmp, name + ".socket")))
        # Its notices (such as the fd limit it cannot raise) go to a file.
        with open(os.path.join(self.tmp, name + ".log"), "wb") as log:
            proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                     "--print-address=1"], stdout=subprocess.PIPE, stderr=log,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
        self._procs.append(proc)
        address = self._read_line(proc, "dbus-daemon (%s)" % name)
        return address

    def _start_standin(self):
        read_end, write_end = os.pipe()
        env = self._base_env()
        try:
            proc = subprocess.Popen([STANDIN_BIN, "serve", "--generation", self.version,
                                     "--ready-fd", str(write_end)], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    pass_fds=(write_end,), start_new_session=True)
        finally:
            os.close(write_end)
        self._procs.append(proc)
        with os.fdopen(read_end, "rb") as ready:
            line = self._read_line(proc, "qelo-desktop-standin", stream=ready)
        if line.split(" ")[0] != "ready":
            raise DesktopError("the stand-in did not start: %r" % line)
        return proc

    def _read_line(self, proc, what, stream=None):
        import select
        stream = stream or proc.stdout
        ready, _, _ = select.select([stream], [], [], START_TIMEOUT)
        line = stream.readline().decode().strip() if ready else ""
        if not line:
            raise DesktopError("%s did not start (exit status %s)" % (what, proc.poll()))
        return line

    def _base_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "DBUS_SESSION_BUS_ADDRESS": self.session_address,
               "QELO_STANDIN_DIR": self.state_dir}
        if self.system_address:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_address
        else:  # nothing listens there: the power service is absent
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.tmp, "no-system-bus")
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def env(self, **extra):
        """The environment for Server(env=...): both buses, the version
        file, the state folder of the wex-* stand-ins and PATH with them
        first. Keyword arguments are added (None removes a name)."""
        env = self._base_env()
        env["QELO_VERSION_FILE"] = self.version_file
        env["PATH"] = STANDIN_TOOLS + os.pathsep + env["PATH"]
        env.update(extra)
        return env

    def pids(self):
        """The processes this desktop started (buses and stand-in)."""
        return [p.pid for p in self._procs]

    def close(self):
        """Ends the stand-in and both buses; removes the temp folder."""
        stop_processes(self._procs)
        self._procs = []
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the control interface -------------------------------------------------
    def control(self, method, *args):
        """Calls a member of org.qelo.Standin; returns its text answer."""
        result = subprocess.run([STANDIN_BIN, "call", method] + [str(a) for a in args],
                                env=self._base_env(), capture_output=True, timeout=30)
        if result.returncode != 0:
            raise DesktopError("%s%r failed: %s" % (method, args,
                                                    result.stderr.decode(errors="replace")))
        return result.stdout.decode().rstrip("\n")

    def state(self):
        """The desktop's state (the stand-in's State() report) as a dict."""
        return json.loads(self.control("State"))

    def set_state(self, patch):
        """Merges `patch` (a dict, JSON merge patch) into the state."""
        self.control("SetState", json.dumps(patch))

    def set_property(self, target, name, value, signature=""):
        """Sets a property's value; with a signature other than its own,
        the property answers reads with that type from now on."""
        self.control("SetProperty", target, name, json.dumps(value), signature)

    def set_reply(self, target, member, signature, *values):
        """Makes `member` answer `values` (typed by `signature`) instead of
        doing its job; signature "" answers an empty reply."""
        self.control("SetReply", target, member, signature, json.dumps(list(values)))

    def fail(self, target, member, error=FAILED, text="stand-in failure"):
        """Makes `member` answer the D-Bus error `error` with `text`."""
        self.control("Fail", target, member, error, text)

    def hang(self, target, member):
        """Makes `member` never answer (the caller runs into its time-out)."""
        self.control("Hang", target, member)

    def clear(self, target="*", member="*"):
        """Drops overrides set by set_reply, fail, hang and set_property."""
        self.control("Clear", target, member)

    def release(self, target):
        """Gives up the bus name of `target`: the service is then absent."""
        self.control("Release", target)

    def reset(self):
        """Back to the initial desktop: state, overrides, call log, names,
        and the wex-* stand-ins' state, call logs and faults."""
        self.control("Reset")
        for name in os.listdir(self.state_dir):
            os.remove(os.path.join(self.state_dir, name))

    def calls(self, key=None, member=None, include_introspection=False):
        """The calls the services received, oldest first, as dicts with
        bus, key, destination, path, interface, member, signature, args
        ([{"type": "s", "value": ...}], a variant as {"type": "v", "value":
        {"type": inner, "value": ...}}) and outcome ("reply", "hang",
        "error NAME"). Property access shows as member "Get"/"Set" of
        org.freedesktop.DBus.Properties; `member` also matches the property
        name of such a call. Introspection calls are left out unless asked."""
        found = []
        for call in json.loads(self.control("CallLog")):
            if not include_introspection and call["member"] == "Introspect":
                continue
            if key is not None and call["key"] != key:
                continue
            if member is not None and member != call["member"] and member != property_name(call):
                continue
            found.append(call)
        return found

    def clear_calls(self):
        self.control("ClearCallLog")

    # -- wex-dconfig and wex-am -------------------------------------------------
    def wex_calls(self, tool):
        """The argument lists `tool` ("wex-dconfig", "wex-am") was run with."""
        path = os.path.join(self.state_dir, tool + ".calls")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") if line != "\n" else [] for line in f]

    def wex_fault(self, tool, rules):
        """Makes `tool` misbehave: rules as lines of "[if ARG]... hang",
        "... exit N [TEXT]" or "... print TEXT" (see standin/bin/standin-tool.sh);
        None restores normal behaviour."""
        path = os.path.join(self.state_dir, tool + ".fault")
        if rules is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "w", encoding="utf-8") as f:
            f.write(rules if rules.endswith("\n") else rules + "\n")

    def dconfig_set(self, app, resource, key, value):
        """Stores a configuration value as `wex-dconfig --set` would."""
        self._wex(["wex-dconfig", "--set", "-a", app, "-r", resource, "-k", key, "-v", value])

    def dconfig_get(self, app, resource, key):
        return self._wex(["wex-dconfig", "--get", "-a", app, "-r", resource, "-k", key])

    def wex_am_started(self):
        """The names wex-am started, in order."""
        path = os.path.join(self.state_dir, "wex-am.state")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]

    def _wex(self, argv):
        # Run without logging the call: tests look at the server's runs.
        calls = os.path.join(self.state_dir, argv[0] + ".calls")
        before = None
        if os.path.exists(calls):
            with open(calls, "rb") as f:
                before = f.read()
        out = subprocess.run([os.path.join(STANDIN_TOOLS, argv[0])] + argv[1:], env=self.env(),
                             capture_output=True, timeout=10, check=True).stdout
        if before is None:
            os.remove(calls)
        else:
            with open(calls, "wb") as f:
                f.write(before)
        return out.decode().strip()


def property_name(call):
    """The property a Properties Get/Set call addresses, else None."""
    if call["interface"] == "org.freedesktop.DBus.Properties" and call["member"] in ("Get", "Set"):
        return call["args"][1]["value"]
    return None


class DesktopTestCase(unittest.TestCase):
    """One desktop per test class (version: `desktop_version`), reset before
    every test: self.desktop, and self.server() for a server on it."""

    desktop_version = "34"
    system_bus = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desktop = Desktop(cls.desktop_version, system_bus=cls.system_bus)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.desktop.reset()

    def server(self, **env):
        """A Server (tests/harness.py) on this desktop, closed after the test."""
        from harness import Server
        s = Server(env=self.desktop.env(**env))
        self.addCleanup(s.cleanup)
        return s
