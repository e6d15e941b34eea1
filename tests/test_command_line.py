"""The command line through the real binary: the options people try, the
errors they get, and the unchanged start without arguments."""
import json
import os
import pty
import select
import shutil
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Server

USAGE = "Usage: qelo-mcp-servers [--allow-folder DIR]... [--no-local-network] | --help | --version"
NOTICE = ("qelo-mcp-servers: waiting for MCP messages (JSON-RPC, one per line) on stdin; "
          "end with Ctrl-D (--help says more)")


class Options(unittest.TestCase):
    def run_binary(self, *args):
        """Runs the binary with `args` and a private HOME; returns
        (exit status, stdout, stderr) and checks that no log was made."""
        home = tempfile.mkdtemp(prefix="qelo-cli-")
        self.addCleanup(shutil.rmtree, home)
        proc = subprocess.run([harness.BIN, *args], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30,
                              env={"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertEqual(os.listdir(home), [], "the server must not start")
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_version(self):
        rc, out, err = self.run_binary("--version")
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(out, r"\Aqelo-mcp-servers \d+\.\d+\.\d+\n\Z")

    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                rc, out, err = self.run_binary(option)
                self.assertEqual((rc, err), (0, ""))
                self.assertTrue(out.startswith(USAGE + "\n"), out)
                for needed in ("MCP client starts it", "stdin/stdout", "HOME",
                               "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PATH",
                               "QELO_MAX_MESSAGE_BYTES", "QELO_VERSION_FILE",
                               "QELO_WEB_TIMEOUT", "QELO_DOWNLOAD_TIMEOUT",
                               "QELO_<ENGINE>_URL", "DUCKDUCKGO", "XDG_CURRENT_DESKTOP",
                               "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY",
                               "XDG_SESSION_TYPE", "XDG_DATA_HOME", "XDG_SESSION_ID",
                               "QELO_BACKLIGHT_DIR", "QELO_PAGE_DEADLINE", "https_proxy",
                               "--allow-folder DIR", "QELO_ALLOW_FOLDERS", "--no-local-network",
                               "QELO_NO_LOCAL_NETWORK",
                               ".cache/tarvik/qelo-ai-agent/qelo-mcp-servers.log"):
                    self.assertIn(needed, out)
                self.assertLess(len(out.splitlines()), 45, "a screenful, not a manual")

    def test_bad_arguments_give_one_error_line_and_the_usage(self):
        cases = [
            (["--bogus"], "unknown option '--bogus'"),
            (["-v"], "unknown option '-v'"),
            (["serve"], "unexpected argument 'serve'"),
            (["--help", "extra"], "unexpected argument 'extra'"),
            (["--version", "--help"], "unexpected argument '--help'"),
            ([""], "unexpected argument ''"),
            (["--allow-folder"], "option '--allow-folder' needs a folder"),
            (["--allow-folder="], "option '--allow-folder' needs a folder"),
            (["--no-local-network", "x"], "unexpected argument 'x'"),
            (["--allow-folder", "/tmp", "--help"], "unknown option '--help'"),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                rc, out, err = self.run_binary(*args)
                self.assertEqual((rc, out), (2, ""))
                self.assertEqual(err, "qelo-mcp-servers: %s\n%s\n" % (error, USAGE))


    def test_a_folder_that_cannot_be_fenced_in_stops_the_start(self):
        for folder in ("/nonexistent-qelo-folder", "/etc/hostname"):
            with self.subTest(folder=folder):
                rc, out, err = self.run_binary("--allow-folder", folder)
                self.assertEqual((rc, out), (2, ""))
                self.assertTrue(err.startswith("qelo-mcp-servers: cannot fence in '%s': [Errno "
                                               % folder), err)


class NoArguments(unittest.TestCase):
    def test_serves_on_pipes_without_a_notice(self):
        """What MCP clients do: pipes, no arguments; stdout carries only the
        protocol and stderr only the log."""
        s = Server()
        try:
            tools = s.request("tools/list")["result"]["tools"]
            self.assertIn("read_document", [t["name"] for t in tools])
            self.assertEqual(s.close(), 0)
            self.assertNotIn("waiting for MCP messages", s.stderr)
            for line in s.stderr.splitlines():
                # The one bare line: a machine without the desktop's version
                # file says so before the log is set up.
                if line.startswith("Failed to get system version: "):
                    continue
                self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - ")
        finally:
            s.cleanup()

    def test_terminal_on_stdin_gets_one_notice_and_ctrl_d_ends(self):
        master, slave = pty.openpty()
        home = tempfile.mkdtemp(prefix="qelo-cli-")
        self.addCleanup(shutil.rmtree, home)
        proc = subprocess.Popen([harness.BIN], stdin=slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env={"HOME": home, "PATH": "/usr/bin:/bin"})
        os.close(slave)
        try:
            first = self._read_line(proc.stderr)
            self.assertEqual(first, NOTICE)
            os.write(master, b'{"jsonrpc":"2.0","id":7,"method":"ping"}\n')
            self.assertEqual(json.loads(self._read_line(proc.stdout)),
                             {"jsonrpc": "2.0", "id": 7, "result": {}})
            os.write(master, b"\x04")  # Ctrl-D at the start of a line: end of input
            self.assertEqual(proc.wait(30), 0)
            rest = proc.stderr.read().decode()
            self.assertNotIn("waiting for MCP messages", rest)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()
            os.close(master)

    @staticmethod
    def _read_line(stream, timeout=30):
        data = b""
        deadline = time.monotonic() + timeout
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([stream], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise TimeoutError("no line, got %r" % data)
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                break
            data += chunk
        return data.decode().rstrip("\n")


if __name__ == "__main__":
    unittest.main()
