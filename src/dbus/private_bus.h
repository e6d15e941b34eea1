// Test helpers: a private dbus-daemon, and a service that answers on it
// from its own thread.
//
//   PrivateBus bus;                           // dbus-daemon --session on a fresh socket
//   ServiceThread svc(bus.address(), [](dbus::Connection& c) {
//     c.request_name("org.x.Svc");
//     c.register_object("/org/x/Svc", [&c](const dbus::Message& m) { c.reply(m); });
//   });                                      // set-up runs before the loop starts
//
// The daemon is stopped and the thread joined on destruction.
// ServiceProcess does the same from a child process, for tests that fork
// a client of their own (a fork copies only the forking thread, so no
// service thread may run then).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "dbus/connection.h"

namespace qelo::dbus {

class PrivateBus {
 public:
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      std::string print = "--print-address=" + std::to_string(fds[1]);
      const char* argv[] = {"dbus-daemon", "--session",   "--nofork",
                            "--nopidfile", print.c_str(), nullptr};
      ::execvp(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
      address_.append(buffer, static_cast<size_t>(n));
      if (address_.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' ')) {
      address_.pop_back();
    }
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

/// A connection to `address` served by its own thread: `setup` runs on
/// that thread first (request names, register objects; a failure there is
/// rethrown by the constructor), then the loop turns until destruction.
class ServiceThread {
 public:
  ServiceThread(const std::string& address, std::function<void(Connection&)> setup) {
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, address, setup = std::move(setup), &ready] {
      std::optional<Connection> connection;
      try {
        connection.emplace(Connection::open_address(address));
        setup(*connection);
      } catch (...) {
        ready.set_exception(std::current_exception());
        return;
      }
      ready.set_value();  // `ready` is gone after this
      while (!stop_ && connection->process(20)) {
      }
    });
    try {
      started.get();
    } catch (...) {
      thread_.join();
      throw;
    }
  }
  ~ServiceThread() {
    stop_ = true;
    thread_.join();
  }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// A service like ServiceThread's, in a forked child process that is
/// killed on destruction. Fork it while the test runs no other thread.
class ServiceProcess {
 public:
  ServiceProcess(const std::string& address, const std::function<void(Connection&)>& setup) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      try {
        Connection connection = Connection::open_address(address);
        setup(connection);
        char ok = 1;
        if (::write(fds[1], &ok, 1) != 1) ::_exit(1);
        ::close(fds[1]);
        while (connection.process(-1)) {
        }
      } catch (...) {
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    char ok = 0;
    ssize_t n = ::read(fds[0], &ok, 1);
    ::close(fds[0]);
    if (n != 1) {
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("service process did not start");
    }
  }
  ~ServiceProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace qelo::dbus
