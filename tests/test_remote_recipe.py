"""The remote recipe of docs/protocol.md, run as written: the command is
taken from the document (only the key file, the binary, the shared folder
and the port are put in), with the bridge from npm pinned in tests/bridge
(scripts/deps.sh test installs it), on loopback."""
import http.client
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
BRIDGE = os.path.join(HERE, "bridge")
DOC = os.path.join(HERE, "..", "docs", "protocol.md")
ACCEPT = "application/json, text/event-stream"
REFUSED = "路径不在允许访问的文件夹内"


def recipe_command():
    """The shell command between the remote-recipe markers."""
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"<!-- remote-recipe -->\n```sh\n(.*?)```\n<!-- /remote-recipe -->", text,
                      re.S)
    assert block, "docs/protocol.md lost its remote-recipe block"
    return block.group(1)


def put_in(command, old, new):
    assert old in command, "the recipe no longer holds %r" % old
    return command.replace(old, new)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processes_of_session(sid):
    """Pids of the processes in the session `sid`."""
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.getsid(int(name)) == sid:
                    pids.append(int(name))
            except OSError:
                pass
    return pids


def exe_of(pid):
    try:
        return os.path.realpath("/proc/%d/exe" % pid)
    except OSError:
        return ""


def listening_addresses(pids):
    """The local addresses of the listening TCP sockets held by `pids`, as
    (address hex, port)."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            pass
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    address, port = fields[1].split(":")
                    found.append((address, int(port, 16)))
    return found


class ReadmeTest(unittest.TestCase):
    def test_the_readme_shows_the_same_command(self):
        with open(os.path.join(HERE, "..", "README.md"), encoding="utf-8") as f:
            self.assertIn(recipe_command(), f.read())


class RemoteRecipeTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(BRIDGE, "node_modules", "mcp-proxy")):
            self.fail("the bridge is not installed: run scripts/deps.sh test")
        self.tmp = tempfile.mkdtemp(prefix="qelo-recipe-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        self.shared = os.path.join(self.tmp, "Shared")
        os.makedirs(self.home)
        os.makedirs(self.shared)
        with open(os.path.join(self.shared, "note.txt"), "w") as f:
            f.write("shared note")
        self.key = os.urandom(32).hex()
        self.key_file = os.path.join(self.tmp, "bridge-key")
        with open(os.open(self.key_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(self.key + "\n")
        self.port = free_port()
        command = recipe_command()
        command = put_in(command, "~/.config/qelo-mcp-servers/bridge-key",
                         shlex.quote(self.key_file))
        command = put_in(command, "/usr/bin/qelo-mcp-servers", shlex.quote(harness.BIN))
        command = put_in(command, '"$HOME/Shared"', shlex.quote(self.shared))
        command = put_in(command, "--port 8808", "--port %d" % self.port)
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               # npx takes the pinned bridge of tests/bridge and never the registry.
               "npm_config_offline": "true", "npm_config_update_notifier": "false"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        self.log = open(os.path.join(self.tmp, "bridge.log"), "wb")
        self.addCleanup(self.log.close)
        self.bridge = subprocess.Popen(["bash", "-c", command], cwd=BRIDGE, env=env,
                                       stdin=subprocess.DEVNULL, stdout=self.log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.stop)
        self.wait_listening()

    def stop(self):
        if self.bridge.poll() is None:
            os.killpg(self.bridge.pid, signal.SIGKILL)
            self.bridge.wait()

    def bridge_log(self):
        with open(os.path.join(self.tmp, "bridge.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_listening(self):
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            if self.bridge.poll() is not None:
                self.fail("the bridge ended: " + self.bridge_log())
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.5).close()
                return
            except OSError:
                time.sleep(0.2)
        self.fail("the bridge does not listen: " + self.bridge_log())

    def post(self, message, key=None, session=None):
        """Sends one JSON-RPC message; returns (status, session id, the
        answer or None)."""
        headers = {"Content-Type": "application/json", "Accept": ACCEPT}
        if key is not None:
            headers["X-API-Key"] = key
        if session:
            headers["Mcp-Session-Id"] = session
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("POST", "/mcp", json.dumps(message), headers)
            response = connection.getresponse()
            body = response.read().decode()
            session_id = response.getheader("mcp-session-id")
        finally:
            connection.close()
        answer = None
        for line in body.splitlines():
            if line.startswith("data: ") and '"id"' in line:
                answer = json.loads(line[6:])
        if answer is None and body.startswith("{"):
            answer = json.loads(body)
        return response.status, session_id, answer

    def open_session(self):
        status, session, answer = self.post(
            {"jsonrpc": "2.0", "id": 1, "method": "initialize",
             "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                        "clientInfo": {"name": "recipe", "version": "1"}}}, key=self.key)
        self.assertEqual(status, 200, answer)
        self.assertTrue(session)
        self.post({"jsonrpc": "2.0", "method": "notifications/initialized"}, self.key, session)
        return session, answer

    def call(self, session, name, arguments):
        status, _, answer = self.post(
            {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
             "params": {"name": name, "arguments": arguments}}, self.key, session)
        self.assertEqual(status, 200, answer)
        result = answer["result"]
        return result["content"][0]["text"], result.get("isError", False)

    def test_the_recipe_as_written(self):
        initialize = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                      "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                 "clientInfo": {"name": "recipe", "version": "1"}}}
        for key in (None, "", "0" * 64, self.key[:-1]):
            with self.subTest(key=key):
                status, _, _ = self.post(initialize, key=key)
                self.assertEqual(status, 401)

        session, answer = self.open_session()
        self.assertIn(self.shared, answer["result"]["instructions"])
        text, failed = self.call(session, "read_document",
                                 {"document_path": os.path.join(self.shared, "note.txt")})
        self.assertEqual((text, failed), ("<document_content>shared note</document_content>",
                                          False))
        text, failed = self.call(session, "list_dir", {"folder_path": self.home})
        self.assertTrue(failed and REFUSED in text, text)
        text, failed = self.call(session, "fetch_web_content",
                                 {"url": "http://127.0.0.1:%d/mcp" % self.port})
        self.assertTrue(failed and "Refused to connect" in text, text)

        # A second session is served by the same one server.
        self.open_session()
        sid = os.getsid(self.bridge.pid)
        tree = processes_of_session(sid)
        binary = os.path.realpath(harness.BIN)
        servers = [pid for pid in tree if exe_of(pid) == binary]
        self.assertEqual(len(servers), 1, tree)

        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    with open("/proc/%s/cmdline" % name, "rb") as f:
                        self.assertNotIn(self.key.encode(), f.read(), "pid " + name)
                except OSError:
                    pass
        listening = listening_addresses(tree)
        self.assertIn(("0100007F", self.port), listening)
        self.assertEqual([a for a in listening if a[0] != "0100007F"], [])

        os.killpg(self.bridge.pid, signal.SIGTERM)
        self.bridge.wait(30)
        deadline = time.monotonic() + 10
        while exe_of(servers[0]) == binary and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertNotEqual(exe_of(servers[0]), binary, "the server outlived the bridge")
        # The bridge itself takes up to its graceful-shutdown time (5 s).
        deadline = time.monotonic() + 15
        while processes_of_session(sid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_of_session(sid), [])


if __name__ == "__main__":
    unittest.main()
