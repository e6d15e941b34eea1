#include "web_tools/engines/engines.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/tool_error.h"
#include "http/test_http_server.h"
#include "web_tools/search_front.h"

namespace qelo {
namespace {

using testing::TestHttpServer;

/// Points every engine at `server` while it lives.
struct EngineRoots {
  explicit EngineRoots(const TestHttpServer& server) {
    for (const char* name : kVariables) ::setenv(name, server.root().c_str(), 1);
  }
  ~EngineRoots() {
    for (const char* name : kVariables) ::unsetenv(name);
  }
  static constexpr const char* kVariables[] = {"QELO_BAIDU_URL", "QELO_SOGOU_URL", "QELO_BING_URL",
                                               "QELO_DUCKDUCKGO_URL", "QELO_GOOGLE_URL"};
};

SearchConfig provider(const char* name) {
  SearchConfig config;
  config.provider = name;
  return config;
}

struct Hit {
  std::string title, url, content;
};

std::vector<Hit> hits(const SearchResponse& response) {
  std::vector<Hit> out;
  for (const SearchResult& r : response.results) out.push_back({r.title, r.url, r.content});
  return out;
}

bool operator==(const Hit& a, const Hit& b) {
  return a.title == b.title && a.url == b.url && a.content == b.content;
}

std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.title << " | " << h.url << " | " << h.content << "}";
}

const char* kBaiduPage = R"(<html><body><div id="content_left">
  <div class="result c-container"><h3><a href=" http://a/1 ">标题 <b>一</b></a></h3>
    <div class="other">先</div><div class="c-abstract"> 摘要一 </div></div>
  text between
  <div class="c-container-new"><h3><a href="http://no">不算</a></h3></div>
  <div class="c-container"><h3>没有链接</h3></div>
  <div class="c-container"><h3><a href="/link?x=1">标题二</a></h3><div>第一个 div</div></div>
  <div class="c-container"><h3><a href="http://c/3">标题三</a></h3><span>前 标题三 后</span></div>
  <div class="c-container"><h3><a href="">空链接</a></h3></div>
  <div class="c-container"><h3><a href="http://d/4">标题四</a></h3></div>
</div></body></html>)";

TEST(BaiduEngine, ReadsTheContainersOfContentLeft) {
  TestHttpServer server({{"/s", kBaiduPage}});
  EngineRoots roots(server);
  BaiduSearchEngine engine;
  SearchResponse response = engine.search("天气 预报");
  std::vector<Hit> expected = {
      {"标题一", "http://a/1", "摘要一"},
      {"标题二", server.root() + "/link?x=1", "第一个 div"},
      {"标题三", "http://c/3", "前 标题三 后"},
      {"标题四", "http://d/4", ""},
  };
  EXPECT_EQ(hits(response), expected);
  EXPECT_EQ(response.metadata->dump(), R"({"total_results":4})");
  EXPECT_FALSE(response.error);

  std::string head = server.requests().at(0);
  EXPECT_EQ(
      head.rfind("GET /s?wd=%E5%A4%A9%E6%B0%94+%E9%A2%84%E6%8A%A5&ie=utf-8&tn=baidu&rn=10 ", 0), 0u)
      << head;
  // The configured headers, in their order.
  size_t at = 0;
  for (const char* header : {"Accept: text/html", "Content-Type: text/html; charset=utf-8",
                             "User-Agent: Mozilla/5.0 (X11; Linux x86_64)", "Referer: ",
                             "Accept-Encoding: gzip, deflate", "Accept-Language: zh-CN"}) {
    size_t found = head.find(std::string("\r\n") + header, at);
    ASSERT_NE(found, std::string::npos) << header << "\n" << head;
    at = found + 1;
  }
  EXPECT_NE(head.find("\r\nReferer: " + server.root() + "/\r\n"), std::string::npos);

  // The count is compared after each container that has a heading link.
  EXPECT_EQ(hits(engine.search("q", 2)).size(), 2u);
}

TEST(BaiduEngine, FailuresGiveResponsesWithoutMetadata) {
  TestHttpServer server({{"/s", "<html><body><div id='other'></div></body></html>"}});
  EngineRoots roots(server);
  SearchResponse none = BaiduSearchEngine().search("q");
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(none.error, "No search results found");
  EXPECT_FALSE(none.metadata);

  ::setenv("QELO_BAIDU_URL", (server.root() + "/gone").c_str(), 1);
  SearchResponse failed = BaiduSearchEngine().search("q");
  EXPECT_TRUE(failed.results.empty());
  EXPECT_FALSE(failed.metadata);
  EXPECT_EQ(failed.error, "Request failed: HTTP 404 Not Found: '" + server.root() +
                              "/gone/s?wd=q&ie=utf-8&tn=baidu&rn=10'");
}

TEST(SogouEngine, ReadsBoxesAndResolvesRedirectLinks) {
  TestHttpServer server({
      {"/web", R"(<html><body>
        <div class="vrwrap"><h3>第一</h3><a href="/link?url=a">x</a>
          <p class="text-layout">早的</p><p class="str-pd">后来的</p></div>
        <div class="rb"><div class="pt">第二</div><a href="/link?url=b">x</a><p class="ft">摘要二</p></div>
        <div class="vrwrap"><h3>第三</h3><a href="/link?url=c">x</a><p class="sp-text">摘要三</p></div>
        <div class="vrwrap"><h3>没有摘要</h3><a href="http://n">x</a></div>
        <div class="vrwrap"><h3>直接</h3><a name="x">no href</a><a href="http://d/4">x</a>
          <span class="str-text-info">摘要四</span></div>
      </body></html>)"},
      {"/link?url=a",
       R"(<html><head><script>window.location.replace("http://a/1")</script></head></html>)"},
      {"/link?url=b", R"(<html><head><script>var x = 1;</script>)"
                      R"(<meta http-equiv="refresh" content="0;URL='http://b/2'"></head></html>)"},
      {"/link?url=c", "<html><body>nothing</body></html>"},
  });
  EngineRoots roots(server);
  SearchResponse response = SogouSearchEngine().search("q");
  std::vector<Hit> expected = {
      {"第一", "http://a/1", "早的"},
      {"第二", "http://b/2", "摘要二"},
      {"第三", "/link?url=c", "摘要三"},
      {"直接", "http://d/4", "摘要四"},
  };
  EXPECT_EQ(hits(response), expected);
}

TEST(SogouEngine, AFailedRedirectRequestFailsTheSearch) {
  TestHttpServer server({{"/web", R"(<div class="vrwrap"><h3>t</h3><a href="/link?url=a">x</a>
                                    <p class="ft">s</p></div>)"}});
  // The result page comes from the server; the redirect goes to a port
  // where nothing listens.
  ::setenv("QELO_SOGOU_URL", "http://127.0.0.1:1", 1);
  SearchEngineConfig config;
  config.base_url = server.root() + "/web";
  SogouSearchEngine engine(config);
  ::unsetenv("QELO_SOGOU_URL");
  EXPECT_THROW(engine.search("q"), http::HttpError);
}

TEST(OtherEngines, CleanAndFilterLinks) {
  TestHttpServer server({
      {"/search?q=q&count=10", R"(<ol>
        <li class="b_algo"><h2><a href="https://b/1">必应一</a></h2>
          <div class="b_caption"><p>摘要</p></div></li>
        <li class="b_algo"><h2><a href="/relative">相对</a></h2></li>
        <li class="b_algo"><h2>没有链接</h2></li>
        <li class="b_algo"><h2><a href="http://b/2">必应二</a></h2></li></ol>)"},
      {"/html/", R"(
        <div class="result"><h2><a class="result__a"
          href="/l/?uddg=https%3A%2F%2Fd.example%2Fpath%3Fx%3D1&rut=abc">鸭一</a></h2>
          <a class="result__snippet">片段</a></div>
        <div class="result"><h2><a class="result__a" href="//d.example/x">双斜线</a></h2></div>
        <div class="result"><h2><a class="result__a" href="/l/?uddg=https%3a%2f%2flower%2Fx">小写</a></h2></div>)"},
      {"/search?q=q", R"(
        <div class="g"><a href="/url?q=https://g/1&sa=U">x</a><h3>谷歌一</h3>
          <div class="VwiC3b">片段</div></div>
        <div class="g"><a>没有href</a><h3>空链接</h3></div>
        <div class="g"><a href="/relative">x</a><h3>相对</h3></div>)"},
  });
  EngineRoots roots(server);
  EXPECT_EQ(hits(BingSearchEngine().search("q")),
            (std::vector<Hit>{{"必应一", "https://b/1", "摘要"}, {"必应二", "http://b/2", ""}}));
  EXPECT_EQ(hits(DuckDuckGoSearchEngine().search("q")),
            (std::vector<Hit>{{"鸭一", "https://d.example/path%3Fx%3D1", "片段"},
                              {"小写", "https%3a%2f%2flower/x", ""}}));
  EXPECT_EQ(hits(GoogleSearchEngine().search("q")),
            (std::vector<Hit>{{"谷歌一", "https://g/1", "片段"}, {"空链接", "", ""}}));
}

TEST(WebSearchFront, PicksEnginesByName) {
  std::string page = "<ol>";
  for (int i = 0; i < 15; ++i) {
    page += "<li class='b_algo'><h2><a href='http://b/" + std::to_string(i) + "'>t" +
            std::to_string(i) + "</a></h2></li>";
  }
  TestHttpServer server({{"/search", page}});
  EngineRoots roots(server);
  WebSearch front(provider("BING"));
  EXPECT_EQ(front.search("q").results.size(), 10u);
  SearchConfig at_most_three = provider("BING");
  at_most_three.max_results = 3;
  SearchResponse three = WebSearch(at_most_three).search("q");
  ASSERT_EQ(three.results.size(), 3u);
  EXPECT_EQ(three.results[2].url, "http://b/2");

  for (const char* bad : {"yahoo", " baidu"}) {
    try {
      WebSearch{provider(bad)};
      ADD_FAILURE() << bad;
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.what(), std::string("Unsupported search provider: ") + bad);
    }
  }
  EXPECT_EQ(front._get_engine("Baidu")->config().timeout, 10);
}

}  // namespace
}  // namespace qelo
