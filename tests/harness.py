"""Drives the real server binary over stdio for the end-to-end suites.

Every Server gets its own temp folder with a HOME inside it and runs with a
minimal environment, the way MCP clients start servers.
"""
import json
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest

BIN = os.path.abspath(os.environ.get("QELO_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "build", "release", "qelo-mcp-servers"))


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# The user an unprivileged server runs as when the tests run as root (who
# passes every permission check): nobody.
UNPRIVILEGED_ID = 65534


def can_drop_privileges():
    """True when an unprivileged server can be started (see Server): as
    root, setpriv is there and any user may reach and run the binary and
    its reader module (a checkout under a private folder may not be)."""
    if os.geteuid() != 0:
        return True
    if shutil.which("setpriv") is None:
        return False
    folder = os.path.dirname(BIN)
    for path, need in ((BIN, 0o005), (os.path.join(folder, "qelo-document-readers.so"), 0o004)):
        if os.stat(path).st_mode & need != need:
            return False
    while folder != os.path.dirname(folder):
        if not os.stat(folder).st_mode & 0o001:
            return False
        folder = os.path.dirname(folder)
    return True


class Server:
    """The server binary on a pipe pair.

    unprivileged=True runs it as a user without root's rights, so that
    permission checks apply: as root, through setpriv as nobody, with the
    temp folder handed over to that user; as anyone else, as that user.
    """

    def __init__(self, cwd=None, env=None, initialize=True, unprivileged=False, binary=None,
                 args=()):
        self.tmp = tempfile.mkdtemp(prefix="qelo-e2e-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.cwd = cwd or os.path.join(self.tmp, "work")
        os.makedirs(self.cwd, exist_ok=True)
        base = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                base[key] = os.environ[key]
        if env:
            base.update(env)
        base = {k: v for k, v in base.items() if v is not None}
        command = [binary or BIN, *args]
        if unprivileged and os.geteuid() == 0:
            for root, dirs, files in os.walk(self.tmp):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.lchown(name, UNPRIVILEGED_ID, UNPRIVILEGED_ID)
            command = ["setpriv", "--reuid=%d" % UNPRIVILEGED_ID, "--regid=%d" % UNPRIVILEGED_ID,
                       "--clear-groups", binary or BIN, *args]
        # stderr goes to a file: a pipe that nobody drains would stall a
        # server that logs more than the pipe holds.
        self.stderr_path = os.path.join(self.tmp, "stderr")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(command, cwd=self.cwd, env=base, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=err)
        self._buf = bytearray()
        self._next_id = 0
        if initialize:
            self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                        "clientInfo": {"name": "e2e", "version": "1"}})
            self.notify("notifications/initialized")

    # -- raw transport -------------------------------------------------
    def send_raw(self, data: bytes):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        self.send_raw(json.dumps(message, ensure_ascii=False).encode() + b"\n")

    def read_line(self, timeout=30.0) -> bytes:
        deadline = time.monotonic() + timeout
        searched = 0  # only new data is searched: answers can be many MB
        while (end := self._buf.find(b"\n", searched)) < 0:
            searched = len(self._buf)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from the server")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
                if not chunk:
                    raise EOFError("server closed its output")
                self._buf += chunk
        line = bytes(self._buf[:end])
        del self._buf[:end + 1]
        return line

    def read_message(self, timeout=30.0):
        return json.loads(self.read_line(timeout))

    def assert_silent(self, wait=0.3):
        """No message is pending on stdout."""
        ready, _, _ = select.select([self.proc.stdout], [], [], wait)
        if ready or self._buf:
            raise AssertionError("unexpected output: %r" % (self._buf or os.read(
                self.proc.stdout.fileno(), 4096)))

    # -- JSON-RPC ----------------------------------------------------------
    def request(self, method, params=None):
        self._next_id += 1
        message = {"jsonrpc": "2.0", "id": self._next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.read_message()

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def call(self, name, arguments=None):
        """Calls a tool; returns (text, is_error)."""
        params = {"name": name}
        if arguments is not None:
            params["arguments"] = arguments
        reply = self.request("tools/call", params)
        result = reply["result"]
        assert len(result["content"]) == 1, reply
        return result["content"][0]["text"], result.get("isError", False)

    def ok(self, name, arguments=None):
        text, is_error = self.call(name, arguments)
        assert not is_error, text
        return text

    def fail(self, name, arguments=None):
        text, is_error = self.call(name, arguments)
        assert is_error, text
        return text

    # -- files and logs ----------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.cwd, *parts)

    @property
    def log_path(self):
        return os.path.join(self.home, ".cache/tarvik/qelo-ai-agent/qelo-mcp-servers.log")

    def log_messages(self):
        """Log lines without their time stamps: 'component - LEVEL - text'."""
        with open(self.log_path, encoding="utf-8") as f:
            return [line.rstrip("\n").split(" - ", 1)[1] for line in f if " - " in line]

    def close(self, timeout=30):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        rc = self.proc.wait(timeout)
        with open(self.stderr_path, "rb") as err:
            self.stderr = err.read().decode("utf-8", "replace")
        self.proc.stdout.close()
        return rc

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except Exception:
                pass
        # Restore rights that permission tests took away, then remove.
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o755)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)


class ServerTest(unittest.TestCase):
    """A test case with a fresh server per test (self.s)."""

    server_env = None
    unprivileged = False

    def setUp(self):
        if self.unprivileged and not can_drop_privileges():
            self.skipTest("needs setpriv to run the server without root's rights")
        self.s = Server(env=self.server_env, unprivileged=self.unprivileged)
        self.addCleanup(self.s.cleanup)

    def assertLogged(self, component, level, text):
        self.assertIn("%s - %s - %s" % (component, level, text), self.s.log_messages())
