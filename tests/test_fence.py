"""--allow-folder and --no-local-network end to end: the real binary, a
fence around one folder with links leading out and in, and loopback HTTP
servers that the web tools must not reach."""
import json
import os
import shutil
import tempfile
import unittest

from harness import Server
from web_fixture import Reply, WebServer, redirect

REFUSED = "路径不在允许访问的文件夹内"


def snapshot(folder):
    """Every entry below `folder` with its content (or link target)."""
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                seen[path] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    seen[path] = f.read()
            else:
                seen[path] = "folder"
    return seen


class FenceTest(unittest.TestCase):
    """A server fenced into base/in (given by option and by the environment),
    started in that folder; base/out holds what must stay out of reach."""

    def setUp(self):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="qelo-fence-"))
        self.addCleanup(shutil.rmtree, self.base, True)
        self.inside = os.path.join(self.base, "in")
        self.out = os.path.join(self.base, "out")
        self.other = os.path.join(self.base, "other")
        for folder in (self.inside, self.out, self.other, self.at("sub")):
            os.makedirs(folder)
        self.write(self.at("a.txt"), "a")
        self.write(self.at("sub", "b.txt"), "b")
        self.write(os.path.join(self.out, "secret.txt"), "secret")
        self.write(os.path.join(self.other, "c.txt"), "c")
        os.symlink("../out", self.at("link_out"))
        os.symlink(os.path.join(self.out, "secret.txt"), self.at("secret_link"))
        os.symlink("sub", self.at("link_in"))
        os.symlink(self.other, self.at("link_other"))
        self.s = Server(cwd=self.inside, args=["--allow-folder", self.inside],
                        env={"QELO_ALLOW_FOLDERS": self.other})
        self.addCleanup(self.s.cleanup)
        self.before = snapshot(self.out)

    def at(self, *parts):
        return os.path.join(self.inside, *parts)

    @staticmethod
    def write(path, text):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def refused(self, tool, arguments, prefix):
        text = self.s.fail(tool, arguments)
        self.assertTrue(text.startswith(prefix + REFUSED), text)
        self.assertIn(self.inside, text)
        return text

    def test_instructions_name_the_fence(self):
        reply = self.s.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                              "clientInfo": {"name": "e2e", "version": "1"}})
        instructions = reply["result"]["instructions"]
        self.assertIn(self.inside, instructions)
        self.assertIn(self.other, instructions)

    def test_paths_beneath_the_fence_work(self):
        ok = self.s.ok
        self.assertEqual(ok("read_document", {"document_path": "a.txt"}),
                         "<document_content>a</document_content>")
        self.assertIn("b", ok("read_document", {"document_path": self.at("link_in", "b.txt")}))
        self.assertIn("c", ok("read_document", {"document_path": self.at("link_other", "c.txt")}))
        ok("copy_file", {"source_path": "a.txt", "destination_path": "sub/copy.txt"})
        ok("move_file", {"source_path": "sub/copy.txt", "destination_path": self.other + "/m.txt"})
        ok("rename_file", {"old_path": self.other + "/m.txt", "new_name": "n.txt"})
        ok("create_file", {"file_path": "new.txt", "content": "x"})
        self.assertEqual(ok("create_folder", {"folder_path": "x/y/../z"}),
                         "文件夹已成功创建: x/y/../z")
        self.assertTrue(os.path.isdir(self.at("x", "z")))
        listing = ok("list_dir", {"folder_path": self.inside, "recursive": True})
        # Links out are listed by name, never entered; links in are walked.
        self.assertIn("link_out", listing)
        self.assertIn("link_other/n.txt", listing)
        self.assertNotIn("secret", listing.replace("secret_link", ""))
        with WebServer({"/f.bin": Reply(b"data")}) as web:
            for folder, stored in (("dl", "dl/f.bin"), ("dl/", "dl/f_1.bin"),
                                   (self.at("dl"), self.at("dl", "f_2.bin"))):
                self.assertEqual(ok("download_file", {"url": web.url("/f.bin"),
                                                      "download_dir": folder}),
                                 "文件已成功下载到: " + stored)
        self.assertEqual(sorted(os.listdir(self.at("dl"))), ["f.bin", "f_1.bin", "f_2.bin"])
        records = json.loads(ok("get_file_metadata", {"file_list": "a.txt\n" + self.out}))
        self.assertEqual(records[0]["size"], 1)
        self.assertTrue(records[1]["error"].startswith("Failed to get metadata: " + REFUSED))
        self.assertEqual(self.before, snapshot(self.out))

    def test_paths_outside_or_leading_out_are_refused_and_nothing_is_touched(self):
        secret = os.path.join(self.out, "secret.txt")
        cases = [
            ("read_document", {"document_path": secret}, "读取文档失败: "),
            ("read_document", {"document_path": "../out/secret.txt"}, "读取文档失败: "),
            ("read_document", {"document_path": "link_out/secret.txt"}, "读取文档失败: "),
            ("read_document", {"document_path": "secret_link"}, "读取文档失败: "),
            ("read_document", {"document_path": "/etc/passwd"}, "读取文档失败: "),
            ("list_dir", {"folder_path": self.out}, "列出文件夹内容失败: "),
            ("list_dir", {"folder_path": "link_out", "recursive": True}, "列出文件夹内容失败: "),
            ("list_dir", {"folder_path": self.base}, "列出文件夹内容失败: "),
            ("copy_file", {"source_path": "a.txt", "destination_path": "link_out/a.txt"},
             "复制文件失败: "),
            ("copy_file", {"source_path": "secret_link", "destination_path": "s.txt"},
             "复制文件失败: "),
            ("move_file", {"source_path": "a.txt", "destination_path": self.out + "/a.txt"},
             "移动文件失败: "),
            ("move_file", {"source_path": secret, "destination_path": "s.txt"}, "移动文件失败: "),
            ("rename_file", {"old_path": "a.txt", "new_name": "../out/a.txt"}, "重命名文件失败: "),
            ("create_file", {"file_path": "link_out/new.txt"}, "创建文件失败: "),
            ("create_folder", {"folder_path": "link_out/new/deeper"}, "创建文件夹失败: "),
            ("open_file", {"file_path": secret}, "打开文件失败: "),
            ("download_file", {"url": "http://127.0.0.1:9/x", "download_dir": "link_out"},
             "创建下载目录失败: "),
            ("download_file", {"url": "http://127.0.0.1:9/x"}, "创建下载目录失败: "),
            ("launch_app", {"app_name": self.out + "/x.desktop"}, "启动应用程序失败: "),
        ]
        for tool, arguments, prefix in cases:
            with self.subTest(tool=tool, arguments=arguments):
                self.refused(tool, arguments, prefix)
        summary = self.s.ok("batch_rename", {"folder_path": "sub", "new_name": "../../out/q"})
        self.assertIn("失败 1 个文件", summary)
        self.assertIn(REFUSED, summary)
        self.assertEqual(self.before, snapshot(self.out))
        self.assertTrue(os.path.exists(self.at("a.txt")))
        self.assertFalse(os.path.exists(os.path.join(self.s.home, "Downloads")))


class LocalNetworkTest(unittest.TestCase):
    """--no-local-network (and QELO_NO_LOCAL_NETWORK): nothing reaches the
    loopback servers, directly, by name or through a redirect."""

    def setUp(self):
        self.target = WebServer({"/page": Reply(b"<html><body><p>inside</p></body></html>")})
        self.addCleanup(self.target.close)
        self.site = WebServer({"/to-v4": redirect(self.target.url("/page")),
                               "/to-v6": redirect("http://[::1]:%d/page" % self.target.port)})
        self.addCleanup(self.site.close)

    def test_web_tools_refuse_local_addresses(self):
        engines = {"QELO_%s_URL" % name: self.site.root for name in ("BAIDU", "SOGOU", "BING")}
        for server_args, env in ((["--no-local-network"], engines),
                                 ((), dict(engines, QELO_NO_LOCAL_NETWORK="1"))):
            s = Server(args=server_args, env=env)
            self.addCleanup(s.cleanup)
            urls = [self.site.url("/to-v4"), self.site.url("/to-v6"), self.target.url("/page"),
                    "http://localhost:%d/page" % self.target.port,
                    "http://[::1]:%d/page" % self.target.port,
                    "http://[::ffff:127.0.0.1]:%d/page" % self.target.port,
                    "http://0.0.0.0:%d/page" % self.target.port]
            for url in urls:
                with self.subTest(url=url):
                    text = s.fail("fetch_web_content", {"url": url})
                    self.assertTrue(text.startswith(
                        "获取网页内容失败: Refused to connect to the local network address "), text)
                    self.assertIn("(--no-local-network)", text)
            self.assertEqual(s.fail("web_search", {"query": "q"}), "搜索失败：无法找到相关结果")
            text = s.fail("download_file", {"url": self.site.url("/to-v6"), "download_dir": "dl"})
            self.assertTrue(text.startswith("下载文件失败: Refused to connect"), text)
            self.assertEqual(os.listdir(s.path("dl")), [])
            reply = s.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                             "clientInfo": {"name": "e2e", "version": "1"}})
            self.assertIn("网络工具不访问本机", reply["result"]["instructions"])
        self.assertEqual(self.site.requests, [])
        self.assertEqual(self.target.requests, [])

    def test_without_the_option_loopback_is_fetched(self):
        s = Server()
        self.addCleanup(s.cleanup)
        self.assertIn("inside", s.ok("fetch_web_content", {"url": self.site.url("/to-v4")}))


if __name__ == "__main__":
    unittest.main()
