"""The MCP/JSON-RPC layer as a client sees it on the wire."""
import json
import os
import unittest

from harness import Server, ServerTest, read_text

VERSIONS = ["2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"]


class Handshake(unittest.TestCase):
    def test_version_negotiation(self):
        for asked, answered in [(v, v) for v in VERSIONS] + [("1999-01-01", "2025-11-25")]:
            with self.subTest(asked=asked):
                s = Server(initialize=False)
                try:
                    reply = s.request("initialize", {"protocolVersion": asked, "capabilities": {},
                                                     "clientInfo": {"name": "t", "version": "0"}})
                    self.assertEqual(set(reply), {"jsonrpc", "id", "result"})
                    result = reply["result"]
                    self.assertEqual(result["protocolVersion"], answered)
                    self.assertEqual(result["capabilities"], {"tools": {"listChanged": False}})
                    self.assertEqual(result["serverInfo"]["name"], "qelo-mcp-servers")
                    self.assertTrue(result["serverInfo"]["version"])
                    self.assertIn("绝对路径", result["instructions"])
                    self.assertEqual(s.close(), 0)
                finally:
                    s.cleanup()

    def test_end_of_input_after_start_logs_two_lines_and_exits_0(self):
        s = Server(initialize=False)
        try:
            self.assertEqual(s.close(), 0)
            self.assertEqual(s.log_messages()[:2], [
                "server - INFO - 正在启动 QELO MCP 服务器...",
                "server - INFO - 已注册 3 个工具模块，共 35 个工具",
            ])
        finally:
            s.cleanup()


class Messages(ServerTest):
    def test_ping_and_ids_echoed_with_their_type(self):
        for id_value in [0, "1", "abc", 2 ** 53, 7.0]:
            self.s.send({"jsonrpc": "2.0", "id": id_value, "method": "ping"})
            reply = self.s.read_message()
            self.assertEqual(reply, {"jsonrpc": "2.0", "id": id_value, "result": {}})
            self.assertIs(type(reply["id"]), type(id_value))

    def test_tools_list_whole_catalogue_without_cursor(self):
        first = self.s.request("tools/list")["result"]
        second = self.s.request("tools/list", {"cursor": "x"})["result"]
        self.assertEqual(first, second)
        self.assertEqual(set(first), {"tools"})
        self.assertEqual(len(first["tools"]), 35)
        # The web module comes last, its three tools exactly as catalogued.
        def tool(name, description, *args):
            props = {a: {"type": "string", "description": d} for a, d, _ in args}
            required = [a for a, _, r in args if r]
            return {"name": name, "description": description,
                    "inputSchema": {"type": "object", "properties": props, "required": required}}
        # Hosts read a title and four hints beside each record.
        for record in first["tools"]:
            hints = record.pop("annotations")
            self.assertEqual(hints.pop("title"), record.pop("title"))
            self.assertEqual(set(hints), {"readOnlyHint", "destructiveHint", "idempotentHint",
                                          "openWorldHint"})
            record.pop("outputSchema", None)
        self.assertEqual(first["tools"][-3:], [
            tool("web_search", "在网络上搜索内容", ("query", "搜索关键词", True)),
            tool("fetch_web_content", "获取网页并提取其内容为markdown格式",
                 ("url", "要获取的网页URL", True)),
            tool("download_file", "从HTTP/HTTPS链接下载文件到指定目录",
                 ("url", "文件下载链接（必须以http://或https://开头）", True),
                 ("download_dir", "下载目录（可选，默认为用户下载目录）", False)),
        ])
        self.assertEqual(list(first["tools"][-1]["inputSchema"]["properties"]),
                         ["url", "download_dir"])

    def test_protocol_faults(self):
        cases = [
            (b"{not json", None, -32700),
            (b"[]", None, -32600),
            (b"42", None, -32600),
            (b'{"jsonrpc":"1.0","id":1,"method":"ping"}', 1, -32600),
            (b'{"jsonrpc":"2.0","id":2}', 2, -32600),
            (b'{"jsonrpc":"2.0","id":3,"method":7}', 3, -32600),
            (b'{"jsonrpc":"2.0","id":null,"method":"ping"}', None, -32600),
            (b'{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', None, -32600),
            (b'{"jsonrpc":"2.0","id":1.5,"method":"ping"}', None, -32600),
            (b'{"jsonrpc":"2.0","id":4,"method":"resources/list"}', 4, -32601),
            (b'{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{}}', 5, -32602),
            (b'{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"list_dir",'
             b'"arguments":[1]}}', 6, -32602),
            (b'{"jsonrpc":"2.0","id":7,"method":"tools/call","params":[1]}', 7, -32602),
            (b"[" * 100000, None, -32700),
        ]
        for raw, id_value, code in cases:
            with self.subTest(raw=raw[:60]):
                self.s.send_raw(raw + b"\n")
                reply = self.s.read_message()
                self.assertEqual(set(reply), {"jsonrpc", "id", "error"})
                self.assertEqual(reply["id"], id_value)
                self.assertEqual(reply["error"]["code"], code)
                self.assertIsInstance(reply["error"]["message"], str)
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_notifications_and_blank_lines_are_not_answered(self):
        self.s.send_raw(b"\n  \r\n")
        self.s.notify("notifications/cancelled", {"requestId": 9})
        self.s.notify("notifications/whatever")
        self.s.send_raw(b'{"jsonrpc":"2.0","id":99,"result":{}}\n')  # a stray response
        self.s.assert_silent()
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_crlf_framing_and_batches(self):
        self.s.send_raw(b'{"jsonrpc":"2.0","id":"c","method":"ping"}\r\n')
        self.assertEqual(self.s.read_message()["id"], "c")
        self.s.send_raw(b'[{"jsonrpc":"2.0","id":1,"method":"ping"},'
                        b'{"jsonrpc":"2.0","method":"notifications/x"},'
                        b'{"jsonrpc":"2.0","id":2,"method":"nope"}]\n')
        batch = self.s.read_message()
        self.assertEqual([m["id"] for m in batch], [1, 2])
        self.assertEqual(batch[1]["error"]["code"], -32601)

    def test_tool_call_shapes(self):
        reply = self.s.request("tools/call", {"name": "list_dir", "arguments": {"folder_path": "."},
                                              "_meta": {"progressToken": 1}, "extra": 1})
        self.assertEqual(set(reply), {"jsonrpc", "id", "result"})
        text, is_error = self.s.call("NO_SUCH_TOOL", {})
        self.assertTrue(is_error)
        self.assertEqual(text, "未知工具: NO_SUCH_TOOL")
        # arguments missing entirely mean {}: the required key is reported.
        self.assertEqual(self.s.fail("list_dir"), "'folder_path'")
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_wrong_argument_types_fail_cleanly(self):
        for name, args in [("list_dir", {"folder_path": 5}),
                           ("list_dir", {"folder_path": ".", "recursive": "yes"}),
                           ("create_file", {"file_path": ["a"]}),
                           ("copy_file", {"source_path": None, "destination_path": 1.5}),
                           ("get_file_metadata", {"file_list": {"a": 1}})]:
            with self.subTest(name=name, args=args):
                self.s.fail(name, args)
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_fifty_megabyte_line_is_answered(self):
        blanks = " " * (50 << 20)
        self.s.send_raw(('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope",'
                         '"arguments":{"pad":%s"x"}}}\n' % blanks).encode())
        reply = self.s.read_message(timeout=120)
        self.assertTrue(reply["result"]["isError"])
        # 50 MB of string text would take more than calls may hold parsed.
        self.s.send_raw(('{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"nope",'
                         '"arguments":{"pad":"%s"}}}\n' % ("x" * (50 << 20))).encode())
        reply = self.s.read_message(timeout=120)
        self.assertEqual((reply["id"], reply["error"]["code"]), (2, -32000))
        self.s.send_raw(b"{" + b'"a":' * 10 + b"x" * (50 << 20) + b"\n")
        self.assertEqual(self.s.read_message(timeout=120)["error"]["code"], -32700)
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_stdout_carries_only_protocol(self):
        self.s.fail("copy_file", {"source_path": "missing", "destination_path": "b"})
        self.s.request("ping")
        self.assertEqual(self.s.close(), 0)
        self.assertIn("ERROR", self.s.stderr)
        self.assertEqual(self.s._buf, b"")

    def test_closed_stdout_ends_the_server_as_sigpipe_would(self):
        # Not killed by the signal: an orderly stop with 128 + SIGPIPE.
        self.s.proc.stdout.close()
        self.s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
        self.assertEqual(self.s.proc.wait(30), 141)
        self.assertIn("mcp.server - INFO - 输出已关闭，停止服务", self.s.log_messages())


STATELESS = "2026-07-28"


def stateless_meta(version=STATELESS, capabilities=None):
    return {"io.modelcontextprotocol/protocolVersion": version,
            "io.modelcontextprotocol/clientCapabilities": capabilities or {},
            "io.modelcontextprotocol/clientInfo": {"name": "e2e", "version": "1"}}


class StatelessRevision(unittest.TestCase):
    """2026-07-28: no handshake, the version in each request's _meta."""

    def setUp(self):
        self.s = Server(initialize=False)
        self.addCleanup(self.s.cleanup)

    def request(self, method, params=None, meta=None):
        params = dict(params or {})
        params["_meta"] = stateless_meta() if meta is None else meta
        return self.s.request(method, params)

    def test_discover_then_list_and_call_without_initialize(self):
        result = self.request("server/discover")["result"]
        self.assertEqual(result["supportedVersions"][0], STATELESS)
        self.assertIn("2025-11-25", result["supportedVersions"])
        self.assertEqual(result["capabilities"], {"tools": {}})
        self.assertIn("绝对路径", result["instructions"])
        self.assertEqual(result["resultType"], "complete")
        self.assertEqual(result["_meta"]["io.modelcontextprotocol/serverInfo"]["name"],
                         "qelo-mcp-servers")
        self.assertIsInstance(result["ttlMs"], int)
        self.assertIn(result["cacheScope"], ("public", "private"))

        listed = self.request("tools/list")["result"]
        self.assertEqual(len(listed["tools"]), 35)
        self.assertEqual(listed["resultType"], "complete")
        self.assertIsInstance(listed["ttlMs"], int)
        self.assertIn(listed["cacheScope"], ("public", "private"))

        reply = self.request("tools/call", {"name": "list_dir", "arguments": {"folder_path": "."}})
        self.assertEqual(set(reply), {"jsonrpc", "id", "result"})
        self.assertEqual(reply["result"]["resultType"], "complete")
        self.assertNotIn("isError", reply["result"])
        failed = self.request("tools/call", {"name": "NO_SUCH_TOOL", "arguments": {}})["result"]
        self.assertEqual((failed["isError"], failed["resultType"]), (True, "complete"))
        self.assertEqual(failed["content"][0]["text"], "未知工具: NO_SUCH_TOOL")

    def test_removed_methods_and_meta_faults(self):
        cases = [
            ("ping", stateless_meta(), -32601),
            ("initialize", stateless_meta(), -32601),
            ("tools/list", stateless_meta("1900-01-01"), -32022),
            ("tools/list", {"io.modelcontextprotocol/protocolVersion": STATELESS}, -32602),
            ("tools/list", {"io.modelcontextprotocol/protocolVersion": 20260728,
                            "io.modelcontextprotocol/clientCapabilities": {}}, -32602),
        ]
        for method, meta, code in cases:
            with self.subTest(method=method, meta=meta):
                reply = self.request(method, meta=meta)
                self.assertEqual(set(reply), {"jsonrpc", "id", "error"})
                self.assertEqual(reply["error"]["code"], code)
        data = self.request("tools/list", meta=stateless_meta("1900-01-01"))["error"]["data"]
        self.assertEqual(data["requested"], "1900-01-01")
        self.assertEqual(data["supported"][0], STATELESS)

    def test_handshake_clients_see_no_stateless_fields(self):
        self.s.request("initialize", {"protocolVersion": "2025-11-25", "capabilities": {},
                                      "clientInfo": {"name": "t", "version": "0"}})
        listed = self.s.request("tools/list")["result"]
        self.assertEqual(set(listed), {"tools"})
        called = self.s.request("tools/call", {"name": "list_dir",
                                               "arguments": {"folder_path": "."}})["result"]
        self.assertEqual(set(called), {"content"})
        self.assertEqual(self.s.request("ping")["result"], {})


class Bounds(unittest.TestCase):
    """Answers within the message bound; batches bounded; exact ids; NUL."""

    LIMIT = 65536

    def setUp(self):
        self.s = Server(env={"QELO_MAX_MESSAGE_BYTES": str(self.LIMIT)})
        self.addCleanup(self.s.cleanup)

    def write(self, name, size):
        with open(self.s.path(name), "w") as f:
            f.write("a" * size)

    def test_tool_text_over_the_bound_becomes_a_failed_call(self):
        self.write("small.txt", 30000)
        self.write("large.txt", 70000)
        self.assertIn("a" * 30000, self.s.ok("read_document", {"document_path": "small.txt"}))
        self.s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                     "params": {"name": "read_document", "arguments": {"document_path": "large.txt"}}})
        line = self.s.read_line()
        self.assertLessEqual(len(line) + 1, self.LIMIT)
        result = json.loads(line)["result"]
        self.assertTrue(result["isError"])
        text = result["content"][0]["text"]
        self.assertIn(str(self.LIMIT), text)
        self.assertRegex(text, r"7\d{4} 字节")
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_batches_are_bounded_in_count_and_answer(self):
        self.s.send_raw(json.dumps([{"jsonrpc": "2.0", "id": i, "method": "ping"}
                                    for i in range(1001)]).encode() + b"\n")
        reply = self.s.read_message()
        self.assertEqual((reply["id"], reply["error"]["code"]), (None, -32600))
        self.write("part.txt", 30000)
        calls = [{"jsonrpc": "2.0", "id": i, "method": "tools/call",
                  "params": {"name": "read_document", "arguments": {"document_path": "part.txt"}}}
                 for i in range(3)]
        self.s.send(calls)
        line = self.s.read_line()
        self.assertLessEqual(len(line) + 1, self.LIMIT)
        answers = json.loads(line)
        self.assertEqual([a["id"] for a in answers], [0, 1, 2])
        self.assertEqual([a["result"].get("isError", False) for a in answers], [False, False, True])

    def test_a_message_too_large_to_hold_parsed_is_refused_unparsed(self):
        # Four million numbers in 8 MB of text would take far more parsed.
        self.s.send_raw(b"[" + b"0," * 4_000_000 + b"0]\n")
        reply = self.s.read_message(timeout=120)
        self.assertEqual((reply["id"], reply["error"]["code"]), (None, -32000))
        self.assertIn("more than the 134217728 bytes that calls may hold", reply["error"]["message"])
        self.assertEqual(self.s.request("ping")["result"], {})

    def test_ids_echoed_exactly_and_nul_refused(self):
        for raw in [b"-9223372036854775809", b"18446744073709551616",
                    b"123456789012345678901234567890", b"7.0"]:
            with self.subTest(id=raw):
                self.s.send_raw(b'{"jsonrpc":"2.0","id":' + raw + b',"method":"ping"}\n')
                self.assertIn(b'"id": ' + raw + b",", self.s.read_line())
        self.s.send_raw(b'[{"jsonrpc":"2.0","id":-9223372036854775809,"method":"ping"}]\n')
        self.assertIn(b'"id": -9223372036854775809,', self.s.read_line())
        self.s.send_raw(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\x00'
                        b'{"jsonrpc":"2.0","id":2,"method":"ping"}\n')
        reply = self.s.read_message()
        self.assertEqual((reply["id"], reply["error"]["code"]), (None, -32700))
        self.s.assert_silent()


class SmallBound(unittest.TestCase):
    """A bound smaller than the catalogue: the answers that cannot fit are
    refused under their own ids, so no client waits on them."""

    def test_a_refused_answer_keeps_its_id(self):
        s = Server(env={"QELO_MAX_MESSAGE_BYTES": "8192"})
        self.addCleanup(s.cleanup)
        for id_ in (7, "list"):
            with self.subTest(id=id_):
                s.send({"jsonrpc": "2.0", "id": id_, "method": "tools/list"})
                line = s.read_line()
                self.assertLessEqual(len(line) + 1, 8192)
                reply = json.loads(line)
                self.assertEqual(set(reply), {"jsonrpc", "id", "error"})
                self.assertEqual((reply["id"], reply["error"]["code"]), (id_, -32603))
                self.assertIn("passes the message limit of 8192 bytes", reply["error"]["message"])
        # An id that fills the bound by itself: the one refusal left under null.
        s.send({"jsonrpc": "2.0", "id": "i" * 8200, "method": "ping"})
        reply = s.read_message()
        self.assertEqual((reply["id"], reply["error"]["code"]), (None, -32603))
        self.assertEqual(s.request("ping")["result"], {})


class MutatedMessages(ServerTest):
    """Valid messages with a few random bytes changed, inserted or dropped:
    every answer is one JSON line, and the server still serves afterwards.
    Only tools that change nothing on disk are called."""

    BASES = [
        b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}',
        b'{"jsonrpc":"2.0","id":"a","method":"tools/list","params":{"cursor":"x"}}',
        b'{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_dir",'
        b'"arguments":{"folder_path":"d","recursive":true}}}',
        b'{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_file_metadata",'
        b'"arguments":{"file_list":"d/a.txt\\n\\u62a5.txt"}}}',
        b'{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"read_document",'
        b'"arguments":{"document_path":"d/a.txt"}}}',
        b'[{"jsonrpc":"2.0","id":6,"method":"ping"},{"jsonrpc":"2.0","method":"x"}]',
    ]

    def test_mutations_never_break_the_server(self):
        import random
        os.makedirs(self.s.path("d"))
        with open(self.s.path("d", "a.txt"), "w") as f:
            f.write("text")
        rng = random.Random(20261216)
        lines = []
        for _ in range(600):
            data = bytearray(rng.choice(self.BASES))
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(len(data))
                op = rng.randrange(3)
                if op == 0:
                    data[at] = rng.randrange(256)
                elif op == 1:
                    data.insert(at, rng.choice(b'{}[]",:\\0e-.\xe4\xff'))
                else:
                    del data[at]
            lines.append(bytes(data).replace(b"\n", b" "))
        self.s.send_raw(b"\n".join(lines) + b"\n")
        self.s.send({"jsonrpc": "2.0", "id": "last", "method": "ping"})
        answers = 0
        while True:
            reply = json.loads(self.s.read_line(timeout=120))
            answers += 1
            if isinstance(reply, dict) and reply.get("id") == "last":
                break
        self.assertEqual(reply["result"], {})
        self.assertGreater(answers, 300)  # most mutations still carry an id
        self.assertEqual(self.s.close(), 0)


class Environment(unittest.TestCase):
    def test_log_appends_to_an_existing_file(self):
        s = Server()
        try:
            s.close()
            before = read_text(s.log_path)
            s2 = Server(env={"HOME": s.home})
            s2.close()
            after = read_text(s.log_path)
            self.assertTrue(after.startswith(before))
            self.assertEqual(after.count("正在启动 QELO MCP 服务器..."), 2)
            s2.cleanup()
        finally:
            s.cleanup()

    def test_unwritable_log_folder_stops_start_up(self):
        s = Server(env={"HOME": "/proc/no-such-home"}, initialize=False)
        try:
            self.assertNotEqual(s.close(), 0)
            self.assertIn("log", s.stderr)
        finally:
            s.cleanup()


if __name__ == "__main__":
    unittest.main()
