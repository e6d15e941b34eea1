/*
 * Turns SIGTERM, SIGINT and SIGHUP into a stop the session can poll for. The constructor blocks
 * them and starts a thread that reads them from a signalfd. stop() records the first stop and
 * posts two eventfds: wake_ for the session and control_ for that thread. Once stopping, the
 * thread polls against a kStopGraceMs deadline and exits the process with 128 + signal if the
 * deadline passes or a second signal comes. The destructor sets ending_ and posts control_ to end
 * the thread.
 */
#include "mcp/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/work_names.h"

namespace qelo::mcp {
namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void post(int fd) {
  std::uint64_t one = 1;
  ssize_t ignored = ::write(fd, &one, sizeof one);
  (void)ignored;
}

// Ends the process at once, with the hidden names of the work still
// running removed first, as its own failure path would have.
[[noreturn]] void exit_now(int status) {
  remove_work_names_for_exit();
  ::_exit(status);
}

const Logger& stop_log() {
  static const Logger logger("mcp.server");
  return logger;
}

}  // namespace

StopSignals::StopSignals() {
  sigset_t set = stop_set();
  // Without its descriptors nothing would read the signals once blocked,
  // nor end the waiting thread: fail before blocking anything.
  signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  control_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!signals_.valid() || !wake_.valid() || !control_.valid()) {
    throw std::system_error(errno, std::generic_category(), "signal descriptors");
  }
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals() {
  ending_.store(true);
  post(control_.get());
  if (waiter_.joinable()) waiter_.join();
  sigset_t set = stop_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void StopSignals::stop(int signal) {
  int none = 0;
  // Only the first stop's signal is kept; any later stop(), from the waiter or from an EPIPE
  // report, returns here without posting.
  if (!signal_.compare_exchange_strong(none, signal)) return;
  post(wake_.get());
  post(control_.get());
}

void StopSignals::wait() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline{};
  bool stopping = false;
  for (;;) {
    int timeout = -1;
    if (stopping) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The wait shrinks to the time left; once the deadline has passed, poll gets 0 and returns
      // at once, so the timeout branch fires.
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {control_.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    // A zero result means a timeout, and only stopping sets a finite timeout.
    if (ready == 0 && stopping) {
      stop_log().warning("停止超时，立即退出");
      exit_now(128 + signal_.load());
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      ssize_t ignored = ::read(control_.get(), &count, sizeof count);
      (void)ignored;
      // The read clears control_; ending_ is set before the destructor posts, so only the end
      // returns, while a post from stop() just wakes the loop to start the deadline.
      if (ending_.load()) return;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        // Any signal after the first stop, even one that stop() recorded without a real signal,
        // forces the exit under this signal's number.
        if (signal_.load() != 0) exit_now(128 + sig);
        stop_log().warning(std::string("收到信号 SIG") + ::sigabbrev_np(sig) + "，停止服务");
        stop(sig);
      }
    }
    // This covers a stop from another thread as well as from a signal read above.
    if (!stopping && signal_.load() != 0) {
      stopping = true;
      deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
    }
  }
}

}  // namespace qelo::mcp
