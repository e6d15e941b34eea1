"""A server that keeps reading while a tool runs: ping, cancellation, end of
input, and progress, on the real binary.

The slow tool is read_document on a PDF made here: many pages that share one
content stream of text drawn outside the page, so reading it takes seconds
of work and gives almost no text.
"""
import json
import os
import signal
import time
import unittest

from harness import Server, ServerTest
from pdf_fixture import shared_stream_pdf

SLOW_PAGES = 1500
SLOW_LINES = 3000


def make_slow_pdf(path, pages=SLOW_PAGES, lines=SLOW_LINES):
    content = b"BT /F1 8 Tf 10 -2000 Td " + b"".join(
        b"(Line %d of the shared page text) Tj 0 -9 Td " % i for i in range(lines)) + b"ET"
    with open(path, "wb") as f:
        f.write(shared_stream_pdf(pages, content))


def tool_call(request_id, name, arguments, meta=None):
    params = {"name": name, "arguments": arguments}
    if meta is not None:
        params["_meta"] = meta
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call", "params": params}


def cancel(request_id):
    return {"jsonrpc": "2.0", "method": "notifications/cancelled",
            "params": {"requestId": request_id, "reason": "test"}}


class WhileAToolRuns(ServerTest):
    def setUp(self):
        super().setUp()
        self.slow = self.s.path("slow.pdf")
        make_slow_pdf(self.slow)

    def start_slow(self, request_id="slow"):
        """Starts the slow call and waits until the worker is in it (a ping
        sent after it is answered; the worker takes calls in order)."""
        self.s.send(tool_call(request_id, "read_document", {"document_path": self.slow}))
        self.s.send({"jsonrpc": "2.0", "id": "started", "method": "ping"})
        self.assertEqual(self.s.read_message(timeout=10)["id"], "started")
        time.sleep(0.2)

    def read_until(self, request_id, timeout=30):
        """Messages up to and including the answer to `request_id`."""
        seen = []
        while True:
            message = self.s.read_message(timeout=timeout)
            seen.append(message)
            if message.get("id") == request_id:
                return seen

    def test_ping_is_answered_while_a_tool_runs_then_cancelling_it_sends_nothing(self):
        self.start_slow()
        sent = time.monotonic()
        self.s.send({"jsonrpc": "2.0", "id": "p", "method": "ping"})
        reply = self.s.read_message(timeout=10)
        elapsed = time.monotonic() - sent
        self.assertEqual(reply, {"jsonrpc": "2.0", "id": "p", "result": {}})
        self.assertLess(elapsed, 1.0)  # a generous bound: the tool runs seconds
        self.s.send(cancel("slow"))
        # The next call is answered, and nothing ever comes for the cancelled one.
        self.s.send(tool_call(2, "list_dir", {"folder_path": "."}))
        seen = self.read_until(2)
        self.assertNotIn("slow", [m.get("id") for m in seen])
        self.s.assert_silent(0.5)
        self.assertIn("tool_registry - INFO - 工具 read_document 已取消", self.s.log_messages())

    def test_cancelled_queued_request_gets_no_answer_and_the_next_does(self):
        self.start_slow()
        self.s.send(tool_call(2, "create_file", {"file_path": "queued.txt", "content": "x"}))
        self.s.send(tool_call(3, "list_dir", {"folder_path": "."}))
        self.s.send(cancel(2))
        self.s.send(cancel("slow"))
        seen = self.read_until(3)
        self.assertEqual([m.get("id") for m in seen], [3])
        self.assertIn("slow.pdf", seen[0]["result"]["content"][0]["text"])
        self.assertFalse(os.path.exists(self.s.path("queued.txt")))  # never ran
        self.s.assert_silent(0.5)

    def test_cancel_of_unknown_or_finished_requests_is_ignored(self):
        self.s.send(cancel(12345))
        self.s.send(cancel({"not": "an id"}))
        self.assertEqual(self.s.request("ping")["result"], {})
        reply = self.s.request("tools/call", {"name": "list_dir", "arguments": {"folder_path": "."}})
        self.s.send(cancel(reply["id"]))
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_answers_stay_whole_lines_while_pings_cross_a_large_answer(self):
        with open(self.s.path("big.txt"), "w") as f:
            f.write("行\n" * 2_000_000)  # an answer of some megabytes
        self.s.send(tool_call("big", "read_document", {"document_path": "big.txt"}))
        for i in range(50):
            self.s.send({"jsonrpc": "2.0", "id": i, "method": "ping"})
        ids = [m["id"] for m in self.read_until("big")]
        while len(ids) < 51:
            ids.append(self.s.read_message()["id"])
        self.assertEqual(sorted(ids, key=str), sorted(list(range(50)) + ["big"], key=str))

    def test_end_of_input_during_a_tool_ends_the_process_promptly(self):
        self.start_slow()
        closed = time.monotonic()
        self.s.proc.stdin.close()
        rc = self.s.proc.wait(30)
        elapsed = time.monotonic() - closed
        self.assertEqual(rc, 0)
        self.assertLess(elapsed, 2.0)  # the reader stops between pages
        self.assertEqual(self.s.proc.stdout.read(), b"")

    def test_a_stop_signal_during_a_tool_ends_the_process_as_the_end_of_input(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                if sig != signal.SIGTERM:
                    self.s.cleanup()
                    self.s = Server()
                    self.addCleanup(self.s.cleanup)
                    self.slow = self.s.path("slow.pdf")
                    make_slow_pdf(self.slow)
                self.start_slow()
                self.s.send(tool_call(3, "list_dir", {"folder_path": "."}))  # queued: dropped
                sent = time.monotonic()
                self.s.proc.send_signal(sig)
                rc = self.s.proc.wait(30)
                self.assertEqual(rc, 128 + sig)
                self.assertLess(time.monotonic() - sent, 2.0)
                self.assertEqual(self.s.proc.stdout.read(), b"")

    def test_input_piped_in_whole_still_gets_the_answers_of_quick_tools(self):
        # Input ends while the calls are still queued: quick calls run to
        # their end and are answered; the slow one stops at once, unanswered.
        with open(self.s.path("a.txt"), "w") as f:
            f.write("a")
        for request_id in (1, 2):
            self.s.send(tool_call(request_id, "list_dir", {"folder_path": "."}))
        self.s.send(tool_call("slow", "read_document", {"document_path": self.slow}))
        self.s.send(tool_call(3, "read_document", {"document_path": "a.txt"}))
        closed = time.monotonic()
        self.s.proc.stdin.close()
        self.assertEqual(self.s.proc.wait(30), 0)
        self.assertLess(time.monotonic() - closed, 5.0)
        answers = [json.loads(line) for line in self.s.proc.stdout.read().splitlines()]
        self.assertEqual([a["id"] for a in answers], [1, 2, 3])
        self.assertIn("a.txt", answers[0]["result"]["content"][0]["text"])


class Progress(ServerTest):
    def setUp(self):
        super().setUp()
        for d in range(30):
            folder = self.s.path("tree", "d%02d" % d)
            os.makedirs(folder)
            for f in range(200):
                open(os.path.join(folder, "f%03d.txt" % f), "w").close()

    def test_progress_with_the_token_echoed_before_the_answer_only(self):
        for token in ["tok-1", 7]:
            with self.subTest(token=token):
                self.s.send(tool_call("walk", "list_dir", {"folder_path": "tree", "recursive": True},
                                      meta={"progressToken": token}))
                seen = self.read_until_answer("walk")
                notes = seen[:-1]
                self.assertGreater(len(notes), 2)
                for note in notes:
                    self.assertEqual(set(note), {"jsonrpc", "method", "params"})
                    self.assertEqual(note["method"], "notifications/progress")
                    self.assertEqual(note["params"]["progressToken"], token)
                    self.assertIs(type(note["params"]["progressToken"]), type(token))
                values = [n["params"]["progress"] for n in notes]
                self.assertEqual(values, sorted(set(values)))
                self.s.assert_silent(0.3)

    def test_no_progress_without_a_token(self):
        self.s.send(tool_call("walk", "list_dir", {"folder_path": "tree", "recursive": True}))
        self.assertEqual([m.get("id") for m in self.read_until_answer("walk")], ["walk"])

    def read_until_answer(self, request_id):
        seen = []
        while True:
            message = self.s.read_message()
            seen.append(message)
            if message.get("id") == request_id:
                return seen


if __name__ == "__main__":
    unittest.main()
