"""fetch_web_content end to end: pages in several charsets and forms from
a loopback server, and the failures that give the empty text."""
import json
import os
import socket

from harness import ServerTest, read_text
from web_fixture import Reply, WebServer, gzipped, html, redirect

SERVICES = "web_service.services"

PARAGRAPH = ("今天的天气很好，我们去公园散步，看到了许多盛开的花朵和在湖边嬉戏的孩子们。"
             "公园里的老人在下棋，年轻人在跑步，一切都显得那么和谐而美好，让人心情愉快。")


def article(paragraph=PARAGRAPH, heading="公园一日", nav="首页", foot="版权所有", site="新闻网"):
    body = "".join("<p>%s (%d)</p>" % (paragraph, i) for i in range(4))
    return ("<!DOCTYPE html><html><head><title>%s</title></head><body>"
            "<nav><a href='/'>%s</a></nav>"
            "<article><h2>%s</h2>%s</article><footer>%s</footer></body></html>"
            % (site, nav, heading, body, foot))


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FetchWebContentTest(ServerTest):
    server_env = {"QELO_WEB_TIMEOUT": "1"}

    def setUp(self):
        super().setUp()
        self.web = WebServer()
        self.addCleanup(self.web.close)

    def fetch(self, path):
        return self.s.ok("fetch_web_content", {"url": self.web.url(path)})

    def test_pages_in_every_charset_are_read(self):
        latin = ("Le café est très bon, la crème brûlée aussi. " * 6).strip()
        self.web.routes.update({
            "/utf8": html(article()),
            "/gbk": html(article(), charset="gbk"),
            "/gbk-undeclared": Reply(article().encode("gbk"), headers=[("Content-Type", "text/html")]),
            "/latin1": html(article(latin, "Cuisine", "Accueil", "Pied", "Journal"), charset="iso-8859-1"),
            "/stray": Reply(article().encode().replace("公园里".encode(), "公园里".encode() + b"\xff"),
                            headers=[("Content-Type", "text/html; charset=utf-8")]),
            "/bare-utf8": Reply(article().encode(), headers=[("Content-Type", "text/html")]),
            "/no-type": Reply(article().encode()),
            "/zipped": gzipped(article()),
            "/missing-page": html(article(heading="页面不存在"), status=404),
        })
        for path in ("/utf8", "/gbk", "/gbk-undeclared", "/bare-utf8", "/no-type", "/zipped"):
            text = self.fetch(path)
            self.assertTrue(text.startswith("## 公园一日\n今天的天气很好"), path + ": " + text)
            self.assertNotIn("版权所有", text, path)
        self.assertIn("crème brûlée", self.fetch("/latin1"))
        self.assertIn("公园里\ufffd的老人", self.fetch("/stray"))
        self.assertIn("页面不存在", self.fetch("/missing-page"))
        self.assertLogged(SERVICES, "INFO", "开始获取网页内容: " + self.web.url("/utf8"))

    def test_links_are_resolved_against_the_final_address(self):
        """After a redirect, a relative link points below the page it was
        read from, not below the address that was asked for."""
        linked = PARAGRAPH + "<a href='../docs/more.html'>更多</a>，<img src='p.png' alt='图'>"
        self.web.routes.update({"/old": redirect("/news/2026/story.html"),
                                "/news/2026/story.html": html(article(linked))})
        text = self.fetch("/old")
        self.assertIn("[更多](%s)" % self.web.url("/news/docs/more.html"), text)
        self.assertIn("![图](%s)" % self.web.url("/news/2026/p.png"), text)

    def test_a_page_that_is_not_html_gives_the_summary(self):
        data = {"name": "数据", "items": [1, 2, 3]}
        self.web.routes["/data.json"] = Reply(json.dumps(data, ensure_ascii=False).encode(),
                                              headers=[("Content-Type", "application/json")])
        text = self.fetch("/data.json")
        self.assertIn("数据", text)
        self.assertNotIn("# ", text)

    def test_pages_that_cannot_be_fetched_are_failures(self):
        secret = os.path.join(self.s.tmp, "secret.txt")
        with open(secret, "w") as f:
            f.write("local secret")
        self.web.routes.update({"/to-file": redirect("file://" + secret),
                                "/loop": redirect("/loop"),
                                "/slow": html(article(), stall=3),
                                "/empty": html("<html><body></body></html>")})
        port = closed_port()
        cases = [
            ("http://127.0.0.1:%d/" % port, "127.0.0.1 port %d" % port),
            ("127.0.0.1:%d/x" % self.web.port, "Invalid URL: no scheme"),
            ("ftp://127.0.0.1/x", "Unsupported scheme"),
            (self.web.url("/to-file"), "file"),
            (self.web.url("/loop"), "redirects"),
            (self.web.url("/slow"), "No data received for 1 s"),
            (self.web.url("/\u0000tail"), "control character U+0000 at byte"),
            (self.web.url("/a\nb"), "control character U+000A at byte"),
        ]
        for url, cause in cases:
            text = self.s.fail("fetch_web_content", {"url": url})
            self.assertTrue(text.startswith("获取网页内容失败: "), text)
            self.assertIn(cause, text)
            self.assertLogged(SERVICES, "ERROR", text)
        # The scheme-less address and the ones cut at a NUL never reached the server.
        self.assertEqual([p for p in self.web.paths() if p in ("/x", "/", "/a")], [])
        # A page that was fetched but has no main content is no failure.
        self.assertEqual(self.fetch("/empty"), "")
        self.assertLogged(SERVICES, "INFO", "成功获取网页内容，长度: 0")

    def test_bad_arguments(self):
        self.assertEqual(self.s.fail("fetch_web_content", {"url": ""}), "URL不能为空")
        self.assertLogged(SERVICES, "ERROR", "URL为空")
        self.assertEqual(self.s.fail("fetch_web_content", {}), "'url'")
        self.assertEqual(self.s.fail("fetch_web_content", {"url": ["x"]}),
                         "获取网页内容失败: url must be a string, not array")
        log = read_text(self.s.log_path)
        at = log.index("获取网页内容失败: url must be a string, not array\n")
        self.assertEqual(log[at:].split("\n")[1], "Traceback (most recent call last):")
        self.assertEqual(log[at:].split("\n")[3], "TypeMismatch: url must be a string, not array")
