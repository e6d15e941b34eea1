"""Hostile peers through the real binary: web servers that never end a
page, inflate it, drip it or shape it to cost; clients that flood calls or
never read answers; inputs that would cut a path or pose as an option; a
log path that is no file; programs on the session bus that answer too much,
never answer, or hand a name over and over. Each bound holds as a size or a
count, and the server goes on serving."""
import gzip
import itertools
import json
import os
import select
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import harness
import real_desktop as rd
from harness import Server, ServerTest
from test_bounds import peak_rss_kib, rss_bound_kib
from web_fixture import Reply, WebServer, html

SERVICES = "web_service.services"


def gzip_bomb(mib):
    """A gzip body of about `mib` MiB of "a" once inflated (some 1000 times
    smaller sent)."""
    z = zlib.compressobj(6, zlib.DEFLATED, 31)
    chunk = b"a" * (1 << 20)
    out = [z.compress(b"<html><body><p>")]
    out += [z.compress(chunk) for _ in range(mib)]
    out.append(z.flush())
    return b"".join(out)


def attribute_page(count):
    return ("<html><body><div %s>text</div><p>%s</p></body></html>" % (
        " ".join("a%d=v" % i for i in range(count)), "word " * 100)).encode()


def paragraph_page(count):
    return b"<html><body>" + b"<p>word" * count + b"</body></html>"


class PageBounds(ServerTest):
    server_env = {"QELO_WEB_TIMEOUT": "2", "QELO_PAGE_DEADLINE": "3"}

    def setUp(self):
        super().setUp()
        self.web = WebServer()
        self.addCleanup(self.web.close)

    def test_endless_and_inflating_pages_are_read_up_to_the_bound(self):
        self.web.routes.update({
            "/endless": Reply(b"<html><body>", headers=[("Content-Type", "text/html")],
                              pieces=itertools.repeat(b"<p>" + b"endless " * 128 + b"</p>")),
            "/bomb": Reply(gzip_bomb(600), headers=[("Content-Type", "text/html"),
                                                    ("Content-Encoding", "gzip")]),
        })
        for path in ("/endless", "/bomb"):
            self.s.ok("fetch_web_content", {"url": self.web.url(path)})
        self.assertLess(peak_rss_kib(self.s.proc.pid), rss_bound_kib(256))

    def test_a_dripping_page_ends_at_the_deadline(self):
        self.web.routes["/drip"] = Reply(b"<html><body><p>", headers=[("Content-Type", "text/html")],
                                         pieces=itertools.repeat(b"x"), interval=0.5)
        text = self.s.fail("fetch_web_content", {"url": self.web.url("/drip")})
        self.assertEqual(text, "获取网页内容失败: Not fetched within 3 s: '%s'" % self.web.url("/drip"))
        self.assertLogged(SERVICES, "ERROR", text)
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_pages_shaped_to_cost_are_read_within_the_bounds(self):
        self.web.routes.update({
            "/attributes": html(attribute_page(60000)),
            "/paragraphs": html(paragraph_page(1200000)),
        })
        self.assertIn("word", self.s.ok("fetch_web_content", {"url": self.web.url("/attributes")}))
        self.s.ok("fetch_web_content", {"url": self.web.url("/paragraphs")})
        self.assertLess(peak_rss_kib(self.s.proc.pid), rss_bound_kib(512))

    def test_a_cancel_stops_the_reading_of_a_heavy_page(self):
        self.web.routes["/paragraphs"] = html(paragraph_page(1200000))
        s = self.s
        s.send({"jsonrpc": "2.0", "id": 50, "method": "tools/call",
                "params": {"name": "fetch_web_content", "arguments": {"url": self.web.url("/paragraphs")}}})
        while not any(p == "/paragraphs" for p in self.web.paths()):
            time.sleep(0.05)
        time.sleep(0.5)  # the page is arriving or being read
        s.notify("notifications/cancelled", {"requestId": 50})
        # The next call runs once the cancelled one has stopped; the
        # cancelled one gets no answer.
        answer = s.request("tools/call", {"name": "list_dir", "arguments": {"folder_path": "."}})
        self.assertNotEqual(answer["id"], 50)
        self.assertNotIn("error", answer)


class DownloadInputs(ServerTest):
    server_env = {"QELO_DOWNLOAD_TIMEOUT": "2"}

    def setUp(self):
        super().setUp()
        self.web = WebServer({"/f.bin": Reply(b"data")})
        self.addCleanup(self.web.close)

    def test_control_characters_in_the_url_or_folder_are_refused_whole(self):
        folder = self.s.path("dl")
        cases = [
            ({"url": self.web.url("/\u0000"), "download_dir": folder},
             "下载文件失败: url holds the control character U+0000 at byte %d" % len(self.web.url("/"))),
            ({"url": self.web.url("/name\u0000tail.bin"), "download_dir": folder},
             "下载文件失败: url holds the control character U+0000 at byte %d" % len(self.web.url("/name"))),
            ({"url": self.web.url("/f.bin"), "download_dir": folder + "/a\u0000b"},
             "创建下载目录失败: download_dir holds the control character U+0000 at byte %d"
             % (len(folder) + 2)),
            ({"url": self.web.url("/f.bin"), "download_dir": folder + "\nx"},
             "创建下载目录失败: download_dir holds the control character U+000A at byte %d"
             % len(folder)),
        ]
        for args, message in cases:
            self.assertEqual(self.s.fail("download_file", args), message)
        self.assertFalse(os.path.exists(folder))
        self.assertEqual(self.web.paths(), [])
        # The same folder without the control character works.
        self.assertEqual(self.s.ok("download_file", {"url": self.web.url("/f.bin"), "download_dir": folder}),
                         "文件已成功下载到: %s/f.bin" % folder)

    def test_a_download_slower_than_the_minimum_rate_fails_and_leaves_no_file(self):
        folder = self.s.path("dl")
        self.web.routes["/slow.bin"] = Reply(b"s", pieces=itertools.repeat(b"x"), interval=0.2)
        text = self.s.fail("download_file", {"url": self.web.url("/slow.bin"), "download_dir": folder})
        self.assertEqual(text, "文件写入失败: Slower than 1024 bytes/s for 2 s: '%s'"
                         % self.web.url("/slow.bin"))
        self.assertEqual(os.listdir(folder), [])


def tools_call(id_, name, arguments):
    return (json.dumps({"jsonrpc": "2.0", "id": id_, "method": "tools/call",
                        "params": {"name": name, "arguments": arguments}}) + "\n").encode()


class CallQueue(ServerTest):
    server_env = {"QELO_WEB_TIMEOUT": "120", "QELO_PAGE_DEADLINE": "120"}

    def setUp(self):
        super().setUp()
        self.web = WebServer({"/hold": html("<p>held</p>", stall=120)})
        self.addCleanup(self.web.close)

    def hold_the_worker(self):
        """Keeps the worker busy with a call that waits until release()."""
        self.s.send_raw(tools_call("hold", "fetch_web_content", {"url": self.web.url("/hold")}))
        while "/hold" not in self.web.paths():
            time.sleep(0.05)

    def release(self):
        self.s.notify("notifications/cancelled", {"requestId": "hold"})

    def test_calls_past_the_queue_bound_are_refused_at_once_as_busy(self):
        s = self.s
        self.hold_the_worker()
        s.send_raw(b"".join(tools_call(i, "list_dir", {"folder_path": "."}) for i in range(70)))
        busy = [s.read_message(timeout=3) for _ in range(6)]  # before the held call ends
        self.assertEqual([m["id"] for m in busy], list(range(64, 70)))
        for m in busy:
            self.assertEqual(m["error"]["code"], -32000)
            self.assertIn("Server busy: 64 calls", m["error"]["message"])
        self.assertEqual(s.request("ping")["result"], {})
        self.release()
        ids = [s.read_message(timeout=30)["id"] for _ in range(64)]
        self.assertEqual(ids, list(range(64)))

    def test_large_calls_are_bounded_by_what_they_hold_parsed(self):
        s = self.s
        self.hold_the_worker()
        # Each holds about 31 MiB parsed (its text counted four times):
        # four wait within the 128 MiB, the other six are refused.
        big = "x" * (7800 << 10)
        lines = b"".join(tools_call(i, "read_document", {"document_path": big}) for i in range(10))
        # Written from a thread while the answers are read: the server stops
        # reading while its answers wait to be read.
        writer = threading.Thread(target=s.send_raw, args=(lines,), daemon=True)
        writer.start()
        codes = {}
        for _ in range(6):
            m = s.read_message(timeout=30)
            codes[m["id"]] = m["error"]["code"]
        self.assertEqual(codes, {i: -32000 for i in range(4, 10)})
        self.release()
        for i in range(4):
            self.assertEqual(s.read_message(timeout=60)["id"], i)
        writer.join()
        self.assertLess(peak_rss_kib(s.proc.pid), rss_bound_kib(512))

    def test_a_batch_counts_as_its_calls(self):
        s = self.s
        self.hold_the_worker()
        batch = [json.loads(tools_call(i, "list_dir", {"folder_path": "."})) for i in range(10)]
        s.send_raw(b"".join(json.dumps(batch).encode() + b"\n" for _ in range(70)))
        # Six batches wait (60 calls); the seventh would pass 64, and so
        # does every one after it: refused whole at once, under the null id.
        for _ in range(64):
            m = s.read_message(timeout=10)
            self.assertEqual((m["id"], m["error"]["code"]), (None, -32000))
            self.assertIn("60 calls are waiting and this batch holds 10, at most 64 may wait",
                          m["error"]["message"])
        self.release()
        for _ in range(6):
            answers = json.loads(s.read_line(timeout=60))
            self.assertEqual([a["id"] for a in answers], list(range(10)))
        s.assert_silent()

    def test_lines_that_would_hold_too_much_are_refused_unparsed(self):
        s = self.s
        self.hold_the_worker()
        empties = ("[" + "{}," * 3_900_000 + "{}]").encode()
        huge = b'"' + b"x" * (200 << 20) + b'"'
        cases = [(1, empties), (2, empties), (3, huge), (4, huge)]
        lines = [tools_call(i, "list_dir", {"folder_path": ".", "x": 0}).replace(b"0}}}", arg + b"}}}")
                 for i, arg in cases]
        # Each would take more than 128 MiB parsed alone: busy at once,
        # under its own id, while the queue is empty.
        writer = threading.Thread(target=lambda: [s.send_raw(line) for line in lines], daemon=True)
        writer.start()
        for i, _ in cases:
            m = s.read_message(timeout=120)
            self.assertEqual((m["id"], m["error"]["code"]), (i, -32000))
            self.assertIn("more than the 134217728 bytes that calls may hold", m["error"]["message"])
        writer.join()
        del lines
        # One that fits alone waits; the next would not fit beside it.
        fits = "x" * (20 << 20)
        s.send_raw(tools_call(5, "read_document", {"document_path": fits}))
        s.send_raw(tools_call(6, "read_document", {"document_path": fits}))
        m = s.read_message(timeout=60)
        self.assertEqual((m["id"], m["error"]["code"]), (6, -32000))
        self.assertRegex(m["error"]["message"], r"the calls waiting and running hold about \d+ bytes")
        self.assertLess(peak_rss_kib(s.proc.pid), rss_bound_kib(512))
        self.release()
        self.assertEqual(s.read_message(timeout=60)["id"], 5)
        # Answered, its memory is given back: the same call fits again.
        s.send_raw(tools_call(7, "read_document", {"document_path": fits}))
        self.assertIn("result", s.read_message(timeout=60))
        self.assertEqual(s.request("ping")["result"], {})

    def test_a_client_that_never_reads_cannot_grow_the_server(self):
        s = self.s
        self.hold_the_worker()
        line = tools_call(1, "list_dir", {"folder_path": "."})
        sent = [0]

        def flood():
            try:
                while sent[0] < 68 << 20:
                    s.proc.stdin.write(line * 1000)
                    sent[0] += len(line) * 1000
            except (BrokenPipeError, ValueError, OSError):
                pass

        writer = threading.Thread(target=flood, daemon=True)
        writer.start()
        writer.join(timeout=5)
        self.assertLess(peak_rss_kib(s.proc.pid), rss_bound_kib(512))
        self.assertLess(sent[0], 68 << 20)  # the server stopped reading
        s.proc.kill()


MUSIC_FAILED = "控制音乐播放失败: 音乐控制失败: "
K_PLAYER = "org.mpris.MediaPlayer2.TarvikMusic"
PLAYER = "org.mpris.MediaPlayer2.zplayer"


def peer_line(proc, timeout=30):
    """The next line a bus peer printed."""
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        raise TimeoutError("the bus peer printed nothing")
    return proc.stdout.readline().decode().rstrip("\n")


@unittest.skipIf(rd.missing_programs(set()) or not rd.mock_python(),
                 "dbus-daemon or dbus-python missing (scripts/deps.sh test)")
class BusPeers(unittest.TestCase):
    """Programs of the same user on the session bus: any of them may own a
    player's name and answer anything, or nothing."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desk = rd.RealDesktop(parts=set())

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()
        super().tearDownClass()

    def setUp(self):
        self.s = Server(env=self.desk.env())
        self.addCleanup(self.s.cleanup)

    def peer(self, *args):
        proc = self.desk.bus_peer(*args)
        self.addCleanup(self.desk.stop_silent, proc)
        return proc

    def test_replies_past_the_bounds_fail_naming_the_player_and_memory_stays_bounded(self):
        name = "org.mpris.MediaPlayer2.hostile"
        closed = ("org.freedesktop.DBus.Error.Disconnected: the connection to the bus closed "
                  "while waiting for the reply of %s (the bus went away, or a message past "
                  "8388608 bytes arrived)" % name)
        too_many = ("org.freedesktop.DBus.Error.LimitsExceeded: the reply of %s holds more "
                    "than 262144 values" % name)
        cases = [("ay", 30000000, closed), ("ay", 4 << 20, too_many), ("aay", 1 << 20, too_many)]
        for signature, size, failure in cases:
            proc = self.peer("reply", signature, str(size), name)
            self.assertEqual(self.s.fail("music_control", {"action": "play"}),
                             MUSIC_FAILED + failure, (signature, size))
            self.desk.stop_silent(proc)
        self.assertLess(peak_rss_kib(self.s.proc.pid), rss_bound_kib(512))
        self.peer("player", "Paused", PLAYER)
        self.assertEqual(self.s.ok("music_control", {"action": "play"}), "成功执行 play 命令")

    def test_silent_player_names_cost_one_window(self):
        for count, status in ((25, "Playing"), (200, "Paused")):
            silent = self.desk.silent_service(
                *["org.mpris.MediaPlayer2.a%03d" % i for i in range(count)])
            player = self.peer("player", status, PLAYER)
            started = time.monotonic()
            self.assertEqual(self.s.ok("music_control", {"action": "pause"}),
                             "成功执行 pause 命令")
            # Asked one after another, the silent names took 25 s.
            self.assertLess(time.monotonic() - started, 12)
            self.assertEqual(peer_line(player), PLAYER + " Pause")
            self.desk.stop_silent(silent)
            self.desk.stop_silent(player)

    def test_a_name_handed_over_many_times_between_two_calls(self):
        k_player = self.peer("player", "Playing", K_PLAYER)
        player = self.peer("player", "Playing", PLAYER)
        for times in (10, 400):
            # The name is followed from the first call on.
            self.assertEqual(self.s.ok("music_control", {"action": "pause"}),
                             "成功执行 pause 命令")
            self.assertEqual(peer_line(k_player), K_PLAYER + " Pause")
            for command in ("toggle %s %d" % (K_PLAYER, times), "release " + K_PLAYER):
                k_player.stdin.write(command.encode() + b"\n")
                k_player.stdin.flush()
                self.assertEqual(peer_line(k_player), "ok")
            # Gone: the standard player takes the call.
            self.assertEqual(self.s.ok("music_control", {"action": "pause"}),
                             "成功执行 pause 命令", times)
            self.assertEqual(peer_line(player), PLAYER + " Pause")
            k_player.stdin.write(b"own " + K_PLAYER.encode() + b"\n")
            k_player.stdin.flush()
            self.assertEqual(peer_line(k_player), "ok")


class LogPathKinds(unittest.TestCase):
    """The log file must be a regular file: anything else stops start-up at
    once with the reason, never a wait in open()."""

    def run_with_log(self, make):
        home = tempfile.mkdtemp(prefix="qelo-home-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        folder = os.path.join(home, ".cache/tarvik/qelo-ai-agent")
        os.makedirs(folder)
        path = os.path.join(folder, "qelo-mcp-servers.log")
        keep = make(path)
        proc = subprocess.run([harness.BIN], stdin=subprocess.DEVNULL, capture_output=True,
                              env={"HOME": home, "PATH": "/usr/bin:/bin"}, timeout=30)
        if hasattr(keep, "close"):
            keep.close()
        return proc, path

    def test_a_fifo_socket_or_folder_is_refused_with_the_reason(self):
        def sock(path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            return s
        cases = [(os.mkfifo, "a FIFO"), (sock, "a socket"), (os.mkdir, "a folder")]
        for make, kind in cases:
            proc, path = self.run_with_log(make)
            self.assertNotEqual(proc.returncode, 0, kind)
            self.assertIn("cannot open log file '%s': not a regular file but %s" % (path, kind),
                          proc.stderr.decode(), kind)
            self.assertEqual(proc.stdout, b"")


if __name__ == "__main__":
    unittest.main()
