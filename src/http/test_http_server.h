// A loopback HTTP server for unit tests: a thread that answers each
// connection on 127.0.0.1 with the canned reply of its path (404 when it
// has none) and records the request heads it saw. One request per
// connection; the reply closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelo::testing {

class TestHttpServer {
 public:
  /// `replies` maps a request target (path and query), or else its path,
  /// to a body sent as "text/html; charset=utf-8" with status 200; a reply
  /// that begins with "HTTP/" is the whole response, sent as it stands.
  TestHttpServer(std::initializer_list<std::pair<const std::string, std::string>> replies)
      : replies_(replies) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~TestHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  /// "http://127.0.0.1:<port>".
  std::string root() const { return "http://127.0.0.1:" + std::to_string(port_); }

  /// The request heads received so far, each from its request line to the
  /// blank line.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      size_t start = head.find(' ') + 1;
      std::string target = head.substr(start, head.find(' ', start) - start);
      std::string path = target.substr(0, target.find('?'));
      auto it = replies_.find(target);
      if (it == replies_.end()) it = replies_.find(path);
      std::string body = it == replies_.end() ? "not here" : it->second;
      std::string reply = body.starts_with("HTTP/")
                              ? body
                              : std::string(it == replies_.end() ? "HTTP/1.1 404 Not Found\r\n"
                                                                 : "HTTP/1.1 200 OK\r\n") +
                                    "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                    body;
      size_t sent = 0;
      while (sent < reply.size()) {
        ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(fd);
    }
  }

  std::map<std::string, std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace qelo::testing
