#include "http/http_client.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>

#include "core/ascii.h"
#include "core/call_context.h"
#include "core/program.h"
#include "http/curl_api.h"
#include "http/local_address.h"

namespace qelo::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = QELO_PROGRAM_NAME "/" QELO_VERSION;
constexpr const char* kEncodings = "gzip, deflate";
constexpr const char* kSchemes = "http,https";
/// How long get_all() waits in one poll before it looks at the time-outs
/// and the cancellation flag again.
constexpr int kPollMs = 200;

/// A header line's text without the blanks around it and the line break
/// after it.
std::string_view trim_ows(std::string_view s) { return trim_ascii(s, " \t\r\n"); }

std::string where(std::string_view what, std::string_view url) {
  return std::string(what) + ": '" + std::string(url) + "'";
}

/// The session's defaults followed by the request's headers, a later
/// header of the same name replacing an earlier one in its place.
Fields merged_headers(const Fields& defaults, const Fields& own) {
  Fields all = defaults;
  for (const auto& [name, value] : own) {
    bool replaced = false;
    for (auto& [n, v] : all) {
      if (iequals(n, name)) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) all.emplace_back(name, value);
  }
  return all;
}

/// One request on one easy handle: its options, its callbacks and what
/// they gathered.
class Transfer {
 public:
  Transfer(CURL* easy, const Request& request, const Fields& defaults, BodySink* sink,
           CallContext* context)
      : api_(curl()), easy_(easy), request_(request), sink_(sink), context_(context) {
    timeout_ = std::chrono::seconds(request.timeout_seconds < 1 ? 1 : request.timeout_seconds);
    url_ = with_query(request.url, request.params);
    for (const auto& [name, value] : merged_headers(defaults, request.headers)) {
      // "Name;" is curl's way of sending a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* next = api_.slist_append(headers_, line.c_str());
      if (!next) throw std::bad_alloc();
      headers_ = next;
    }
    error_[0] = '\0';
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_PROTOCOLS_STR, kSchemes);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
    set(CURLOPT_ACCEPT_ENCODING, kEncodings);
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_HTTPHEADER, headers_);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_.count() * 1000));
    if (request.min_bytes_per_second > 0 && request.slow_seconds > 0) {
      set(CURLOPT_LOW_SPEED_LIMIT, request.min_bytes_per_second);
      set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.slow_seconds));
    }
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_PRIVATE, this);
    if (local_network_refused()) {
      set(CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket);
      set(CURLOPT_OPENSOCKETDATA, this);
    }
    last_activity_ = Clock::now();
    started_ = last_activity_;
  }

  ~Transfer() {
    // The handle may be reused by a session: leave it pointing at nothing
    // of ours.
    set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    set(CURLOPT_NOPROGRESS, 1L);
    set(CURLOPT_LOW_SPEED_LIMIT, 0L);
    set(CURLOPT_LOW_SPEED_TIME, 0L);
    set(CURLOPT_OPENSOCKETFUNCTION, static_cast<curl_opensocket_callback>(nullptr));
    set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(nullptr));
    api_.slist_free_all(headers_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }

  /// Ends the transfer after curl finished with `code`: raises its failure
  /// or delivers the head of an empty body. The response is then complete.
  void finish(CURLcode code) {
    if (failure_) std::rethrow_exception(failure_);
    if (context_ && context_->cancelled()) throw CallCancelled();
    if (code != CURLE_OK && !refused_.empty()) {
      throw HttpError(where(
          "Refused to connect to the local network address " + refused_ + " (--no-local-network)",
          current_url()));
    }
    if (timed_out_) {
      throw HttpError(
          where("No data received for " + std::to_string(timeout_.count()) + " s", current_url()));
    }
    if (past_deadline_) {
      throw HttpError(where(
          "Not fetched within " + std::to_string(request_.deadline_seconds) + " s", current_url()));
    }
    // curl's low-speed limit ("Operation too slow. ..."), not its connect time-out.
    if (code == CURLE_OPERATION_TIMEDOUT && request_.min_bytes_per_second > 0 &&
        std::string_view(error_).starts_with("Operation too slow")) {
      throw HttpError(where("Slower than " + std::to_string(request_.min_bytes_per_second) +
                                " bytes/s for " + std::to_string(request_.slow_seconds) + " s",
                            current_url()));
    }
    if (truncated_ && code == CURLE_WRITE_ERROR) code = CURLE_OK;
    if (code != CURLE_OK) {
      std::string what = error_[0] ? std::string(error_) : api_.easy_strerror(code);
      if (code == CURLE_WEIRD_SERVER_REPLY && what.rfind("Invalid Content-Length", 0) == 0) {
        throw BadContentLength(where(what, current_url()));
      }
      throw HttpError(where(what, current_url()));
    }
    if (!head_sent_) send_head();
  }

  Response& response() { return response_; }

 private:
  template <class T>
  void set(CURLoption option, T value) {
    api_.easy_setopt(easy_, option, value);
  }

  std::string current_url() const {
    char* url = nullptr;
    api_.easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : url_;
  }

  /// The final response's status, reason, address and headers are known:
  /// check the status and hand the head on.
  void send_head() {
    head_sent_ = true;
    long status = 0;
    api_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    response_.status = status;
    response_.url = current_url();
    if (request_.fail_on_error_status && status >= 400 && status <= 599) {
      std::string what = "HTTP " + std::to_string(status);
      if (!response_.reason.empty()) what += " " + response_.reason;
      throw HttpError(where(what, response_.url));
    }
    if (sink_) sink_->on_head(response_);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    size_t n = size * count;
    self->last_activity_ = Clock::now();
    std::string_view line(data, n);
    if (starts_with_ci(line, "HTTP/")) {
      // A new response (after a redirect or an interim 1xx): its headers
      // replace the earlier ones.
      self->response_.headers.clear();
      self->response_.reason.clear();
      size_t first = line.find(' ');
      size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      if (second != std::string_view::npos) {
        self->response_.reason = std::string(trim_ows(line.substr(second + 1)));
      }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      self->response_.headers.emplace_back(std::string(trim_ows(line.substr(0, colon))),
                                           std::string(trim_ows(line.substr(colon + 1))));
    }
    return n;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self_ptr) {
    auto* self = static_cast<Transfer*>(self_ptr);
    size_t n = size * count;
    self->last_activity_ = Clock::now();
    try {
      if (!self->head_sent_) self->send_head();
      if (self->sink_) {
        self->sink_->on_body(std::string_view(data, n));
      } else {
        std::string& body = self->response_.body;
        size_t bound = self->request_.max_body_bytes;
        if (bound > 0 && body.size() + n > bound) {
          // Keep what fits and stop: the caller reads the page so far.
          body.append(data, bound - body.size());
          self->truncated_ = true;
          return 0;
        }
        body.append(data, n);
      }
    } catch (...) {
      self->failure_ = std::current_exception();
      return 0;  // not the size given: curl ends the transfer
    }
    return n;
  }

  static int on_progress(void* self_ptr, curl_off_t, curl_off_t dlnow, curl_off_t,
                         curl_off_t ulnow) {
    auto* self = static_cast<Transfer*>(self_ptr);
    if (self->context_ && self->context_->cancelled()) return 1;
    auto now = Clock::now();
    // Reaching the point of sending the request (connected, TLS done)
    // counts as activity, as does every byte in either direction.
    curl_off_t pretransfer = 0;
    self->api_.easy_getinfo(self->easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (dlnow != self->seen_down_ || ulnow != self->seen_up_ ||
        pretransfer != self->seen_pretransfer_) {
      self->seen_down_ = dlnow;
      self->seen_up_ = ulnow;
      self->seen_pretransfer_ = pretransfer;
      self->last_activity_ = now;
    }
    if (now - self->last_activity_ > self->timeout_) {
      self->timed_out_ = true;
      return 1;
    }
    int deadline = self->request_.deadline_seconds;
    if (deadline > 0 && now - self->started_ > std::chrono::seconds(deadline)) {
      self->past_deadline_ = true;
      return 1;
    }
    return 0;
  }

  /// With the local network refused: opens the socket for a connection
  /// only when its address is no local one (local_address.h), else records
  /// the address and makes curl give up on it.
  static curl_socket_t on_open_socket(void* self_ptr, curlsocktype, struct curl_sockaddr* address) {
    auto* self = static_cast<Transfer*>(self_ptr);
    if (connection_refused(&address->addr)) {
      self->refused_ = address_text(&address->addr);
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  const CurlApi& api_;
  CURL* easy_;
  const Request& request_;
  BodySink* sink_;
  CallContext* context_;
  std::string url_;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE];
  std::chrono::seconds timeout_{10};
  Clock::time_point last_activity_;
  Clock::time_point started_;
  curl_off_t seen_down_ = 0, seen_up_ = 0, seen_pretransfer_ = 0;
  bool timed_out_ = false;
  bool past_deadline_ = false;
  std::string refused_;  ///< the local address last refused, if any
  bool head_sent_ = false;
  /// The body stopped at the request's max_body_bytes (curl then reports
  /// a write error, which is none).
  bool truncated_ = false;
  std::exception_ptr failure_;
  Response response_;
};

/// Refuses an address that does not name http or https before curl sees
/// it (curl would otherwise guess a scheme for "example.com"), and one that
/// holds a control character.
void check_scheme(const std::string& url) {
  // curl reads the address up to its first NUL: never fetch a shorter one.
  if (std::string problem = control_character_problem(url, "Invalid URL: the address");
      !problem.empty()) {
    throw HttpError(problem);
  }
  if (starts_with_ci(url, "http://") || starts_with_ci(url, "https://")) return;
  if (url.find("://") == std::string::npos) {
    throw HttpError(where("Invalid URL: no scheme, http:// or https:// expected", url));
  }
  throw HttpError(where("Unsupported scheme: only http:// and https:// are fetched", url));
}

struct EasyHandle {
  CURL* easy;
  explicit EasyHandle() : easy(curl().easy_init()) {
    if (!easy) throw std::bad_alloc();
  }
  ~EasyHandle() { curl().easy_cleanup(easy); }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

Response perform(CURL* easy, const Request& request, const Fields& defaults, BodySink* sink,
                 CallContext* context) {
  check_scheme(request.url);
  Transfer transfer(easy, request, defaults, sink, context);
  CURLcode code = curl().easy_perform(easy);
  transfer.finish(code);
  return std::move(transfer.response());
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (iequals(it->first, name)) return it->second;
  }
  return std::nullopt;
}

Session::Session(Fields default_headers) : defaults_(std::move(default_headers)) {}

Session::~Session() {
  if (easy_) curl().easy_cleanup(easy_);
}

Response Session::get(const Request& request, CallContext* context) {
  if (!easy_) {
    easy_ = curl().easy_init();
    if (!easy_) throw std::bad_alloc();
    curl().easy_setopt(easy_, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read
  }
  return perform(easy_, request, defaults_, nullptr, context);
}

Response get(const Request& request, CallContext* context) {
  EasyHandle handle;
  return perform(handle.easy, request, {}, nullptr, context);
}

void stream(const Request& request, BodySink& sink, CallContext* context) {
  EasyHandle handle;
  perform(handle.easy, request, {}, &sink, context);
}

void get_all(const std::vector<Request>& requests, size_t max_parallel,
             const std::function<void(size_t, Outcome&&)>& done, CallContext* context) {
  if (requests.empty()) return;
  const CurlApi& api = curl();
  if (max_parallel == 0) max_parallel = 1;

  struct Slot {
    size_t index;
    std::unique_ptr<EasyHandle> handle;
    std::unique_ptr<Transfer> transfer;
  };
  struct Multi {
    CURLM* m;
    Multi() : m(curl().multi_init()) {
      if (!m) throw std::bad_alloc();
    }
    ~Multi() { curl().multi_cleanup(m); }
  } multi;
  std::vector<Slot> active;
  // Transfers still in the multi handle are taken out before anything is
  // freed, whichever way this function ends.
  struct Detach {
    const CurlApi& api;
    CURLM* m;
    std::vector<Slot>& active;
    ~Detach() {
      for (Slot& s : active) api.multi_remove_handle(m, s.handle->easy);
    }
  } detach{api, multi.m, active};

  size_t next = 0;
  auto start_more = [&] {
    while (active.size() < max_parallel && next < requests.size()) {
      size_t index = next++;
      try {
        check_scheme(requests[index].url);
      } catch (const HttpError& e) {
        done(index, Outcome{std::nullopt, e.what()});
        continue;
      }
      Slot slot{index, std::make_unique<EasyHandle>(), nullptr};
      slot.transfer = std::make_unique<Transfer>(slot.handle->easy, requests[index], Fields{},
                                                 nullptr, context);
      CURLMcode added = api.multi_add_handle(multi.m, slot.handle->easy);
      if (added != CURLM_OK) throw HttpError(api.multi_strerror(added));
      active.push_back(std::move(slot));
    }
  };

  start_more();
  while (!active.empty()) {
    if (context) context->throw_if_cancelled();
    int running = 0;
    CURLMcode code = api.multi_perform(multi.m, &running);
    if (code != CURLM_OK) throw HttpError(api.multi_strerror(code));
    int left = 0;
    while (CURLMsg* msg = api.multi_info_read(multi.m, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode result = msg->data.result;
      size_t at = 0;
      while (active[at].handle->easy != easy) ++at;
      Slot slot = std::move(active[at]);
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(at));
      api.multi_remove_handle(multi.m, easy);
      Outcome outcome;
      try {
        slot.transfer->finish(result);
        outcome.response = std::move(slot.transfer->response());
      } catch (const HttpError& e) {
        outcome.error = e.what();
      }
      slot.transfer.reset();
      done(slot.index, std::move(outcome));
    }
    start_more();
    if (active.empty()) break;
    int ready = 0;
    code = api.multi_poll(multi.m, nullptr, 0, kPollMs, &ready);
    if (code != CURLM_OK) throw HttpError(api.multi_strerror(code));
  }
}

}  // namespace qelo::http
