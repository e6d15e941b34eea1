#include "http/http_client.h"

#include <gtest/gtest.h>

#include "core/call_context.h"
#include "http/test_http_server.h"

namespace qelo::http {
namespace {

using qelo::testing::TestHttpServer;

TEST(HttpClient, ACancelledCallStopsItsRequests) {
  TestHttpServer server({{"/a", "x"}});
  auto flag = std::make_shared<std::atomic<bool>>(true);
  CallContext cancelled(1, std::nullopt, nullptr, flag);
  Request request;
  request.url = server.root() + "/a";
  EXPECT_THROW(get(request, &cancelled), CallCancelled);
  EXPECT_THROW(get_all(
                   {request, request}, 2, [](size_t, Outcome&&) {}, &cancelled),
               CallCancelled);
}

TEST(HttpClient, GetAllGivesEachOutcomeItsIndex) {
  TestHttpServer server({{"/a", "first"}, {"/b", "second"}});
  std::vector<Request> requests(4);
  requests[0].url = server.root() + "/a";
  requests[1].url = "file:///etc/hostname";
  requests[2].url = server.root() + "/b";
  requests[3].url = server.root() + "/missing";
  requests[3].fail_on_error_status = true;
  std::vector<std::string> seen(4);
  get_all(requests, 2, [&](size_t i, Outcome&& outcome) {
    seen.at(i) = outcome.response ? outcome.response->body : "error: " + outcome.error;
  });
  EXPECT_EQ(seen[0], "first");
  EXPECT_EQ(seen[1],
            "error: Unsupported scheme: only http:// and https:// are fetched: "
            "'file:///etc/hostname'");
  EXPECT_EQ(seen[2], "second");
  EXPECT_EQ(seen[3], "error: HTTP 404 Not Found: '" + server.root() + "/missing'");
}

TEST(HttpClient, SessionHeadersComeFirstAndRequestHeadersReplaceThem) {
  TestHttpServer server({{"/a", "x"}});
  Session session({{"User-Agent", "one"}, {"X-First", "1"}});
  Request request;
  request.url = server.root() + "/a";
  request.params = {{"q", "a b"}};
  request.headers = {{"user-agent", "two"}, {"X-Last", ""}};
  Response response = session.get(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("CONTENT-TYPE"), "text/html; charset=utf-8");
  std::string head = server.requests().at(0);
  EXPECT_EQ(head.rfind("GET /a?q=a+b HTTP/1.1\r\n", 0), 0u) << head;
  size_t agent = head.find("\r\nUser-Agent: two\r\n");
  size_t first = head.find("\r\nX-First: 1\r\n");
  size_t last = head.find("\r\nX-Last:");
  ASSERT_NE(agent, std::string::npos) << head;
  EXPECT_LT(agent, first);
  EXPECT_LT(first, last);
  EXPECT_EQ(head.find("one"), std::string::npos) << head;
}

}  // namespace
}  // namespace qelo::http
