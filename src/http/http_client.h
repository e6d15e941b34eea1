// The HTTP client that all web code uses: GET requests over libcurl.
//
// Every request:
// - fetches only http:// and https:// addresses, on the first request and on
//   every redirect (a redirect to file:// or any other scheme fails and
//   reads nothing); an address without one of those schemes, or holding a
//   control character (a NUL would cut it short), fails at once;
// - follows up to kMaxRedirects redirects;
// - asks for and undoes the content codings gzip and deflate;
// - bounds the connect and every wait for data by the request's time-out;
//   the whole transfer only when the request sets a deadline, and its rate
//   only when it sets a minimum (otherwise a body that keeps arriving may
//   take as long as it takes);
// - keeps at most the request's body bound of a whole body (the decoded
//   bytes), so a page that never ends or a small gzip body that inflates to
//   gigabytes costs no more memory than the bound;
// - honours the proxy settings of the environment (http_proxy, ...);
// - with the local network refused (local_address.h), connects to no local
//   address, on the first request and on every redirect alike: the
//   request fails with "Refused to connect to the local network address
//   <address> (--no-local-network): '<address of the request>'";
// - stops with CallCancelled soon after the call's context is cancelled.
//
// Failures raise HttpError, whose message says what failed and where:
// "<what>: '<address>'", e.g. "HTTP 404 Not Found: 'http://h/x'" or
// "No data received for 10 s: 'http://h/x'".
//
// Single-threaded: a Session and the functions here are used by the one
// thread that runs the tool call; get_all() runs its transfers together on
// that thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/query_string.h"

typedef void CURL;

namespace qelo {
class CallContext;
}

namespace qelo::http {

inline constexpr long kMaxRedirects = 30;

/// One GET.
struct Request {
  std::string url;
  /// Query parameters, form-encoded after the address in this order.
  Fields params;
  /// Request headers in the order sent, laid over the client's defaults
  /// ("Accept: */*", "Accept-Encoding: gzip, deflate", a User-Agent of the
  /// server's own); a header named again replaces the default.
  Fields headers;
  /// Bounds connecting and each wait for data, in seconds (at least 1).
  int timeout_seconds = 10;
  /// A final status from 400 to 599 raises HttpError.
  bool fail_on_error_status = false;
  /// When above 0: the whole transfer (connect, redirects, body) must end
  /// within this many seconds, else HttpError "Not fetched within N s".
  int deadline_seconds = 0;
  /// When above 0: a whole body (not a streamed one) stops once this many
  /// decoded bytes have arrived; the response keeps them, and nothing more
  /// is read. A body cut there is no failure.
  size_t max_body_bytes = 0;
  /// When both are above 0: a transfer slower than `min_bytes_per_second`
  /// for `slow_seconds` in a row fails ("Slower than N bytes/s for M s").
  long min_bytes_per_second = 0;
  int slow_seconds = 0;
};

/// The final response (after redirects).
struct Response {
  long status = 0;
  std::string reason;  ///< the status line's phrase, "" when it has none
  std::string url;     ///< the address of the final response
  Fields headers;      ///< of the final response, as received, in order
  std::string body;    ///< with content codings undone (empty when streamed)

  /// The value of the last header named `name` (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// libcurl cannot be used: missing, lacking an entry point, too old, or
/// failing to initialise; the text says which ("cannot load libcurl.so.4:
/// ..."). Not an HttpError: no request was made.
class LibraryUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The final response announced a Content-Length that is no whole number;
/// libcurl refuses such a response before any of its body is read.
class BadContentLength : public HttpError {
 public:
  using HttpError::HttpError;
};

/// Receives a streamed body. on_head() comes once, before the first piece
/// of the body (also for an empty body); on_body() gets the decoded body in
/// the pieces the transfer delivers. Either may throw to end the transfer:
/// the exception then leaves stream() unchanged.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void on_head(const Response& head) = 0;
  virtual void on_body(std::string_view piece) = 0;
};

/// A sequence of requests on one connection cache that keeps cookies: what
/// a response sets is sent with the later requests of the same session.
class Session {
 public:
  /// `default_headers` go with every request, in order, before the
  /// request's own (a request header of the same name replaces one).
  explicit Session(Fields default_headers = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Sends `request` and returns the whole response. Throws HttpError,
  /// CallCancelled, or LibraryUnavailable when libcurl cannot be loaded.
  Response get(const Request& request, CallContext* context = nullptr);

 private:
  Fields defaults_;
  CURL* easy_ = nullptr;
};

/// One request outside any session (no cookies kept), whole body.
Response get(const Request& request, CallContext* context = nullptr);

/// One request outside any session, its body streamed to `sink`. Throws as
/// Session::get, or what the sink threw.
void stream(const Request& request, BodySink& sink, CallContext* context = nullptr);

/// The outcome of one request of get_all(): a response, or the HttpError
/// message of its failure.
struct Outcome {
  std::optional<Response> response;
  std::string error;
};

/// Sends all `requests` outside any session, at most `max_parallel` at a
/// time, interleaved on the calling thread; `done(index, outcome)` is
/// called as each one ends, in the order they end. Throws CallCancelled
/// when the context is cancelled, LibraryUnavailable when libcurl cannot
/// be loaded, and what `done` throws.
void get_all(const std::vector<Request>& requests, size_t max_parallel,
             const std::function<void(size_t, Outcome&&)>& done, CallContext* context = nullptr);

}  // namespace qelo::http
