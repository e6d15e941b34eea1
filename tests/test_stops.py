"""Stops mid-transfer: signals, a closed output, and SIGKILL.

A download, a copy_file of a large file and a move across file systems
(onto /dev/shm, a tmpfs) are interrupted while their file is half written;
the destination folder then holds nothing (no final name, no temporary)
and the source stays whole. The half-written file is found through the
server's open descriptors, so each stop lands mid-transfer by observation,
not by timing.
"""
import os
import shutil
import signal
import tempfile
import time
import unittest

import real_desktop as rd
from harness import Server, ServerTest
from web_fixture import Reply, WebServer

STOPS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL]
BIG = 1 << 30           # the file copied and moved
BODY = 8 << 20          # the download's body; half of it comes, then a stall
SHM = "/dev/shm"


def exit_status(sig):
    return -sig if sig == signal.SIGKILL else 128 + sig


def write_big(path):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(BIG >> 20):
            f.write(chunk)
    return os.stat(path)


class StopTest(ServerTest):
    server_env = {"QELO_DOWNLOAD_TIMEOUT": "60"}

    def start_call(self, name, arguments):
        self.s.send({"jsonrpc": "2.0", "id": 77, "method": "tools/call",
                     "params": {"name": name, "arguments": arguments}})

    def wait_half_written(self, folder, at_least, total, below=False):
        """Waits until the server holds a file open in `folder` (or, with
        `below`, anywhere under it) with at least `at_least` bytes, fewer
        than `total`."""
        fd_dir = "/proc/%d/fd" % self.s.proc.pid
        folder = os.path.realpath(folder)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            for fd in os.listdir(fd_dir):
                try:
                    target = os.readlink(os.path.join(fd_dir, fd))
                    size = os.stat(os.path.join(fd_dir, fd)).st_size
                except OSError:
                    continue
                inside = (target.startswith(folder + "/") if below
                          else os.path.dirname(target) == folder)
                if inside and at_least <= size:
                    self.assertLess(size, total, "the transfer ended before the stop")
                    return
            time.sleep(0.005)
        self.fail("no half-written file in " + folder)

    def stop(self, sig):
        self.s.proc.send_signal(sig)
        rc = self.s.proc.wait(10)
        self.assertEqual(rc, exit_status(sig))

    def assertEmptyFolder(self, folder):
        self.assertEqual(os.listdir(folder), [])


class SignalDuringDownloadTest(StopTest):
    def setUp(self):
        super().setUp()
        self.web = WebServer({"/big.bin": Reply(os.urandom(BODY), stall_body=30)})
        self.addCleanup(self.web.close)

    def download(self):
        self.dl = self.s.path("dl")
        self.start_call("download_file", {"url": self.web.url("/big.bin"), "download_dir": "dl"})
        self.wait_half_written(self.dl, BODY // 2, BODY)

    def test_each_stop_leaves_no_file(self):
        for sig in STOPS:
            with self.subTest(signal=sig.name):
                self.s.cleanup()
                self.s = Server(env=self.server_env)
                self.addCleanup(self.s.cleanup)
                self.download()
                # A call queued behind the download is dropped, not run.
                os.makedirs(self.s.path("listed"))
                self.s.send({"jsonrpc": "2.0", "id": 78, "method": "tools/call",
                             "params": {"name": "list_dir",
                                        "arguments": {"folder_path": "listed"}}})
                self.stop(sig)
                self.assertEmptyFolder(self.dl)
                self.assertEqual(self.s.proc.stdout.read(), b"")  # neither answered
                if sig != signal.SIGKILL:
                    self.assertIn("mcp.server - WARNING - 收到信号 %s，停止服务" % sig.name,
                                  self.s.log_messages())

    def test_a_closed_output_stops_the_server_as_sigpipe_would(self):
        self.download()
        self.s.proc.stdout.close()
        self.s.send({"jsonrpc": "2.0", "id": 5, "method": "ping"})  # its answer meets EPIPE
        self.assertEqual(self.s.proc.wait(10), 128 + signal.SIGPIPE)
        self.assertEmptyFolder(self.dl)


@unittest.skipUnless(os.path.isdir(SHM) and os.stat(SHM).st_dev != os.stat(tempfile.gettempdir()).st_dev,
                     "needs /dev/shm on a file system of its own")
class SignalDuringTransferTest(StopTest):
    """One 1 GiB source for all cases; each case a fresh server."""

    @classmethod
    def setUpClass(cls):
        cls.source_dir = tempfile.mkdtemp(prefix="qelo-stop-src-")
        cls.source = os.path.join(cls.source_dir, "big.bin")
        cls.source_stat = write_big(cls.source)
        with open(cls.source, "rb") as f:
            cls.source_head = f.read(1 << 20)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.source_dir, ignore_errors=True)

    def assertSourceWhole(self):
        st = os.stat(self.source)
        self.assertEqual((st.st_size, st.st_mtime_ns, st.st_ino),
                         (self.source_stat.st_size, self.source_stat.st_mtime_ns,
                          self.source_stat.st_ino))
        with open(self.source, "rb") as f:
            self.assertEqual(f.read(1 << 20), self.source_head)

    def run_stops(self, tool, dest_folder):
        for sig in STOPS:
            with self.subTest(tool=tool, signal=sig.name):
                self.s.cleanup()
                self.s = Server()
                self.addCleanup(self.s.cleanup)
                os.makedirs(dest_folder, exist_ok=True)
                self.addCleanup(shutil.rmtree, dest_folder, True)
                self.start_call(tool, {"source_path": self.source,
                                       "destination_path": os.path.join(dest_folder, "big.bin")})
                self.wait_half_written(dest_folder, 8 << 20, BIG)
                self.stop(sig)
                self.assertEmptyFolder(dest_folder)
                self.assertSourceWhole()

    def test_copy_file_of_a_large_file(self):
        self.run_stops("copy_file", os.path.join(self.s.tmp, "copies"))

    def test_move_across_file_systems(self):
        self.run_stops("move_file", tempfile.mkdtemp(prefix="qelo-stop-", dir=SHM))

    def test_a_forced_exit_leaves_no_hidden_tree(self):
        """A folder moved across file systems is built under a hidden name;
        a second signal ends the server at once mid-copy, and the exit
        removes that name first. Both signals wait while the server is
        stopped, so the second comes before the call can stop by itself."""
        folder = os.path.join(self.source_dir, "tree")
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        os.link(self.source, os.path.join(folder, "big.bin"))
        dest_folder = tempfile.mkdtemp(prefix="qelo-stop-", dir=SHM)
        self.addCleanup(shutil.rmtree, dest_folder, True)
        self.start_call("move_file", {"source_path": folder,
                                      "destination_path": os.path.join(dest_folder, "tree")})
        self.wait_half_written(dest_folder, 8 << 20, BIG, below=True)
        self.assertRegex(os.listdir(dest_folder)[0], r"^\.tree\.[0-9a-f]{16}\.part$")
        pid = self.s.proc.pid
        for sig in (signal.SIGSTOP, signal.SIGINT, signal.SIGTERM, signal.SIGCONT):
            os.kill(pid, sig)
        # The signal thread reads the lower number first: SIGTERM is the second.
        self.assertEqual(self.s.proc.wait(10), 128 + signal.SIGTERM)
        self.assertEmptyFolder(dest_folder)
        self.assertSourceWhole()


@unittest.skipIf(rd.missing_programs(set()) or not rd.mock_python(),
                 "dbus-daemon or dbus-python missing (scripts/deps.sh test)")
class StuckCallTest(unittest.TestCase):
    """A call stuck where it cannot be cancelled (waiting for a music
    player that never answers, 25 s): the first signal still ends the
    server once the grace time is over, a second signal at once."""

    def test_grace_then_forced_exit_and_second_signal(self):
        with rd.RealDesktop(parts=set()) as desk:
            desk.silent_service("org.mpris.MediaPlayer2.silent")
            log = os.path.join(desk.home, ".cache", "tarvik", "qelo-ai-agent",
                               "qelo-mcp-servers.log")
            for signals, forced in (([signal.SIGTERM], True),
                                    ([signal.SIGTERM, signal.SIGINT], False)):
                logged = os.path.getsize(log) if os.path.exists(log) else 0
                s = Server(env=desk.env())
                self.addCleanup(s.cleanup)
                s.send({"jsonrpc": "2.0", "id": 7, "method": "tools/call",
                        "params": {"name": "music_control", "arguments": {"action": "play"}}})
                time.sleep(0.3)  # the call waits for the player from here on
                for sig in signals:
                    s.proc.send_signal(sig)
                    time.sleep(0.1)
                self.assertEqual(s.proc.wait(10), 128 + signals[-1])
                with open(log, "rb") as f:
                    f.seek(logged)
                    self.assertEqual("停止超时，立即退出" in f.read().decode(), forced)


class MetadataBoundTest(ServerTest):
    def test_three_million_lines_stop_at_the_answer_bound(self):
        log_before = os.path.getsize(self.s.log_path)
        text = self.s.fail("get_file_metadata", {"file_list": "mm\n" * 3000000})
        self.assertTrue(text.startswith("处理文件元数据请求失败: 文件元数据过大: 超过 "), text[:200])
        with open("/proc/%d/status" % self.s.proc.pid) as f:
            peak_kib = int(next(l for l in f if l.startswith("VmHWM:")).split()[1])
        self.assertLess(peak_kib, 256 << 10)
        visited = sum(1 for line in self.s.log_messages()
                      if line == "system_tools.file_operation - WARNING - 文件不存在: mm")
        self.assertGreater(visited, 1000)
        self.assertLess(visited, 300000)  # the walk stopped far before 3 000 000
        self.assertLess(os.path.getsize(self.s.log_path) - log_before, 64 << 20)
        self.assertEqual(self.s.ok("get_file_metadata", {"file_list": "mm"}),
                         '[\n  {\n    "path": "mm",\n    "error": "File not found"\n  }\n]')


if __name__ == "__main__":
    unittest.main()
