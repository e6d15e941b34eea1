/*
 * Exercises the client end to end against TestHttpServer instances on loopback: a context already
 * cancelled before the call, get_all() handing each outcome to the index of its request, session
 * headers merged with request headers, and local-network refusal on every redirect. The refusal
 * test flips the process-wide switches of local_address.h and turns them off again before its last
 * fetch, so later tests see the network open.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include "core/call_context.h"
#include "http/local_address.h"
#include "http/test_http_server.h"

namespace qelo::http {
namespace {

using qelo::testing::TestHttpServer;

TEST(HttpClient, ACancelledCallStopsItsRequests) {
  TestHttpServer server({{"/a", "x"}});
  // The flag is set before the call, so the context starts cancelled: get() throws CallCancelled,
  // and get_all() throws it at its loop's first check even though its two transfers were already
  // added.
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
  // merged_headers() matches names ignoring ASCII case and keeps the default's position and
  // spelling, so the head carries "User-Agent: two" first; the empty X-Last goes to curl as
  // "X-Last;", which curl sends as an empty "X-Last:" header.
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
  // No "one" anywhere in the head shows the default value was replaced, not sent alongside.
  EXPECT_EQ(head.find("one"), std::string::npos) << head;
}

/// With the local network refused, a redirect from the one loopback port
/// let through (standing for a site) to a local address is refused before
/// connecting, and a stream is refused the same way.
TEST(HttpClient, LocalNetworkRefusalCoversEveryRedirect) {
  TestHttpServer target({{"/page", "inside"}});
  const std::string target_port = target.root().substr(target.root().rfind(':') + 1);
  auto redirect = [](const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
  };
  TestHttpServer site({{"/v4", redirect(target.root() + "/page")},
                       {"/v6", redirect("http://[::1]:" + target_port + "/page")},
                       {"/name", redirect("http://localhost:" + target_port + "/page")},
                       {"/plain", "public"}});
  const auto site_port =
      static_cast<unsigned short>(std::stoi(site.root().substr(site.root().rfind(':') + 1)));
  refuse_local_network(true);
  let_loopback_port_through_for_tests(site_port);
  const struct {
    std::string path, refused;
  } cases[] = {{"/v4", "127.0.0.1"}, {"/v6", "::1"}, {"/name", ""}};
  for (const auto& c : cases) {
    Request request;
    request.url = site.root() + c.path;
    try {
      get(request);
      ADD_FAILURE() << c.path << " was fetched";
    } catch (const HttpError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Refused to connect to the local network address " + c.refused),
                std::string::npos)
          << what;
      EXPECT_NE(what.find("(--no-local-network)"), std::string::npos) << what;
    }
  }
  Request plain;
  plain.url = site.root() + "/plain";
  EXPECT_EQ(get(plain).body, "public");
  plain.url = target.root() + "/page";
  EXPECT_THROW(get(plain), HttpError);
  refuse_local_network(false);
  let_loopback_port_through_for_tests(0);
  // The target saw no request, so each refusal came before connecting.
  EXPECT_TRUE(target.requests().empty());
  EXPECT_EQ(get(plain).body, "inside");
}

}  // namespace
}  // namespace qelo::http
