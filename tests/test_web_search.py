"""web_search end to end: the chain Baidu -> Sogou -> Bing against loopback
engines, and the hits' pages fetched from a loopback site."""
import itertools
import json
import unittest

from harness import Server
from test_bounds import peak_rss_kib, rss_bound_kib
from web_fixture import Reply, WebServer, html

SERVICES = "web_service.services"


def page(title, text):
    paragraphs = "".join("<p>%s，这是第%d段正文，内容足够长以便提取器识别。</p>" % (text, i)
                         for i in range(4))
    return html("<html><head><title>%s</title></head><body><article><h1>%s</h1>%s"
                "</article></body></html>" % (title, title, paragraphs))


def baidu_page(hits):
    boxes = "".join('<div class="c-container"><h3><a href="%s">%s</a></h3>'
                    '<div class="c-abstract">%s</div></div>' % h for h in hits)
    return html('<html><body><div id="content_left">%s</div></body></html>' % boxes)


def sogou_page(hits):
    boxes = "".join('<div class="vrwrap"><h3>%s</h3><a href="%s">x</a><p class="ft">%s</p></div>'
                    % (t, u, s) for u, t, s in hits)
    return html("<html><body>%s</body></html>" % boxes)


def bing_page(hits):
    boxes = "".join('<li class="b_algo"><h2><a href="%s">%s</a></h2>'
                    '<div class="b_caption"><p>%s</p></div></li>' % h for h in hits)
    return html("<html><body><ol>%s</ol></body></html>" % boxes)


EMPTY = html("<html><body><p>nothing</p></body></html>")


class WebSearchTest(unittest.TestCase):
    def setUp(self):
        self.baidu, self.sogou, self.bing, self.site = (WebServer() for _ in range(4))
        for server in (self.baidu, self.sogou, self.bing, self.site):
            self.addCleanup(server.close)
        self.s = Server(env={"QELO_BAIDU_URL": self.baidu.root, "QELO_SOGOU_URL": self.sogou.root,
                             "QELO_BING_URL": self.bing.root, "QELO_WEB_TIMEOUT": "1"})
        self.addCleanup(self.s.cleanup)

    def expected(self, hits):
        """The answer, with each page's content as fetch_web_content gives it."""
        def content(url):  # "" where the page cannot be fetched
            text, failed = self.s.call("fetch_web_content", {"url": url})
            return "" if failed else text
        items = [{"title": t, "url": u, "content": content(u)} for t, u in hits]
        return json.dumps(items, ensure_ascii=False)

    def assertLogged(self, level, text):
        self.assertIn("%s - %s - %s" % (SERVICES, level, text), self.s.log_messages())

    def test_baidu_answers_and_pages_keep_hit_order(self):
        # The first page is the slowest: the answer still follows hit order.
        self.site.routes.update({"/%d" % i: page("标题%d" % i, "正文%d" % i) for i in range(1, 5)})
        self.site.routes["/1"].stall = 0.6
        self.site.routes["/2"].stall = 0.3
        hits = [(self.site.url("/%d" % i), "标题%d" % i, "摘要%d" % i) for i in range(1, 5)]
        hits.append(("http://127.0.0.1:1/unreachable", "到不了", "摘要"))
        self.baidu.routes["/s"] = baidu_page(hits)
        answer = self.s.ok("web_search", {"query": "天气 预报"})
        self.assertEqual(answer, self.expected([(t, u) for u, t, _ in hits]))
        self.assertIn('"content": ""}]', answer)
        self.assertEqual(self.baidu.requests[0][0], "/s?wd=%E5%A4%A9%E6%B0%94+%E9%A2%84%E6%8A%A5"
                         "&ie=utf-8&tn=baidu&rn=10")
        self.assertEqual(self.sogou.requests, [])
        self.assertLogged("INFO", "开始搜索: 天气 预报")
        self.assertLogged("INFO", "搜索成功，找到 5 个结果")
        self.assertLogged("INFO", "搜索完成，返回 5 个结果")

    def test_hit_pages_that_never_end_or_drip_are_bounded(self):
        self.s.cleanup()
        self.s = Server(env={"QELO_BAIDU_URL": self.baidu.root, "QELO_WEB_TIMEOUT": "2",
                             "QELO_PAGE_DEADLINE": "3"})
        self.addCleanup(self.s.cleanup)
        self.site.routes.update({
            "/endless": Reply(b"<html><body>", headers=[("Content-Type", "text/html")],
                              pieces=itertools.repeat(b"<p>" + b"endless " * 128 + b"</p>")),
            "/drip": Reply(b"<html><body><p>", headers=[("Content-Type", "text/html")],
                           pieces=itertools.repeat(b"x"), interval=0.5),
        })
        hits = [(self.site.url("/endless"), "无尽", "摘要"), (self.site.url("/drip"), "滴", "摘要")]
        self.baidu.routes["/s"] = baidu_page(hits)
        answer = json.loads(self.s.ok("web_search", {"query": "q"}))
        self.assertIn("endless endless", answer[0]["content"])
        self.assertEqual(answer[1]["content"], "")
        self.assertLess(peak_rss_kib(self.s.proc.pid), rss_bound_kib(256))

    def test_result_pages_that_never_end_or_drip_fail_their_provider(self):
        self.s.cleanup()
        self.s = Server(env={"QELO_BAIDU_URL": self.baidu.root, "QELO_SOGOU_URL": self.sogou.root,
                             "QELO_BING_URL": self.bing.root, "QELO_WEB_TIMEOUT": "2",
                             "QELO_PAGE_DEADLINE": "3"})
        self.addCleanup(self.s.cleanup)
        endless = Reply(b"<html><body>", headers=[("Content-Type", "text/html")],
                        pieces=itertools.repeat(b"<p>" + b"endless " * 128 + b"</p>"))
        drip = Reply(b"<html><body><p>", headers=[("Content-Type", "text/html")],
                     pieces=itertools.repeat(b"x"), interval=0.5)
        self.site.routes["/x"] = page("必应", "必应正文")
        self.bing.routes["/search"] = bing_page([(self.site.url("/x"), "必应", "摘要")])
        expected = self.expected([("必应", self.site.url("/x"))])
        # Baidu's result page never ends, Sogou's drips.
        self.baidu.routes["/s"] = endless
        self.sogou.routes["/web"] = drip
        self.assertEqual(self.s.ok("web_search", {"query": "q"}), expected)
        # Sogou's redirect page drips: that search fails at the deadline.
        self.baidu.routes["/s"] = EMPTY
        self.sogou.routes["/web"] = sogou_page([("/link?url=drip", "滴", "摘要")])
        self.sogou.routes["/link"] = drip
        self.assertEqual(self.s.ok("web_search", {"query": "q"}), expected)
        self.assertLogged("WARNING", "搜索失败: Not fetched within 3 s: '%s/link?url=drip'"
                          % self.sogou.root)
        self.assertLess(peak_rss_kib(self.s.proc.pid), rss_bound_kib(256))

    def test_baidu_failing_sogou_finds_three_and_bing_is_not_asked(self):
        self.baidu.routes["/s"] = Reply(b"busy", 503)
        self.site.routes.update({"/a": page("甲", "甲文"), "/b": page("乙", "乙文"),
                                 "/c": page("丙", "丙文")})
        self.sogou.routes["/web"] = sogou_page([
            (self.site.url("/a"), "甲", "摘要甲"), ("/link?url=b", "乙", "摘要乙"),
            ("/link?url=c", "丙", "摘要丙")])
        # The result page sets a cookie; the redirect requests go outside the
        # session and do not send it back.
        self.sogou.routes["/web"].headers.append(("Set-Cookie", "sid=1; Path=/"))

        def link(request):
            target = self.site.url("/b") if "url=b" in request.path else self.site.url("/c")
            if "url=b" in request.path:
                return html('<script>window.location.replace("%s")</script>' % target)
            return html("<meta http-equiv='refresh' content=\"0;URL='%s'\">" % target)
        self.sogou.routes["/link"] = link
        answer = self.s.ok("web_search", {"query": "q"})
        self.assertEqual(answer, self.expected([("甲", self.site.url("/a")), ("乙", self.site.url("/b")),
                                                ("丙", self.site.url("/c"))]))
        self.assertEqual(self.bing.requests, [])
        for path, headers in self.sogou.requests:
            self.assertNotIn("cookie", [name.lower() for name, _ in headers], path)
        self.assertLogged("INFO", "搜索成功，找到 3 个结果")

    def test_sogou_redirect_time_out_moves_on_to_bing(self):
        self.baidu.routes["/s"] = baidu_page([])
        self.sogou.routes["/web"] = sogou_page([("/link?url=slow", "慢", "摘要")])
        self.sogou.routes["/link"] = html("<p>late</p>", stall=3)
        self.site.routes["/x"] = page("必应", "必应正文")
        self.bing.routes["/search"] = bing_page([(self.site.url("/x"), "必应", "摘要"),
                                                 ("/relative", "相对", "丢弃")])
        answer = self.s.ok("web_search", {"query": "q"})
        self.assertEqual(answer, self.expected([("必应", self.site.url("/x"))]))
        self.assertLogged("WARNING", "搜索失败: No data received for 1 s: '%s/link?url=slow'"
                          % self.sogou.root)
        self.assertEqual(self.bing.requests[0][0], "/search?q=q&count=10")

    def test_nothing_found_anywhere(self):
        self.baidu.routes["/s"] = EMPTY
        self.sogou.routes["/web"] = EMPTY
        self.bing.routes["/search"] = EMPTY
        self.assertEqual(self.s.fail("web_search", {"query": "q"}), "搜索失败：无法找到相关结果")
        self.assertLogged("ERROR", "无法找到结果")
        self.assertEqual([len(x.requests) for x in (self.baidu, self.sogou, self.bing)], [1, 1, 1])

    def test_bad_queries_send_no_request(self):
        self.assertEqual(self.s.fail("web_search", {"query": ""}), "搜索关键词不能为空")
        self.assertLogged("ERROR", "搜索关键词为空")
        self.assertEqual(self.s.fail("web_search", {}), "'query'")
        self.assertEqual(self.s.fail("web_search", {"query": 7}),
                         "搜索失败: query must be a string, not integer")
        self.assertEqual(self.baidu.requests, [])

    def test_progress_with_a_token(self):
        self.baidu.routes["/s"] = Reply(b"", 500)
        self.site.routes.update({"/a": page("甲", "甲文"), "/b": page("乙", "乙文")})
        self.sogou.routes["/web"] = sogou_page([(self.site.url("/a"), "甲", "s"),
                                                (self.site.url("/b"), "乙", "s")])
        self.s.send({"jsonrpc": "2.0", "id": 7, "method": "tools/call",
                     "params": {"name": "web_search", "arguments": {"query": "q"},
                                "_meta": {"progressToken": 42}}})
        notes = []
        while True:
            message = self.s.read_message()
            if message.get("id") == 7:
                break
            notes.append(message["params"])
        self.assertFalse(message["result"].get("isError", False))
        self.assertEqual([n["message"] for n in notes],
                         ["正在使用 baidu 搜索", "正在使用 sogou 搜索", "已获取网页 1/2", "已获取网页 2/2"])
        self.assertEqual([n["progress"] for n in notes], [1, 2, 3, 4])
        self.assertEqual(notes[-1]["total"], 4)
        self.assertTrue(all(n["progressToken"] == 42 for n in notes))
        self.s.assert_silent()
