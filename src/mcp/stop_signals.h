// StopSignals: SIGTERM, SIGINT and SIGHUP end serving the way the end of
// input does, and so does a client that closed our output (a write fails
// with EPIPE, reported through stop(SIGPIPE)).
//
// The three signals are blocked in every thread and taken by a thread of
// their own (signalfd), so no tool call is ever interrupted mid-system call.
// The first one makes wake_fd() readable: the reader then stops reading,
// queued calls are dropped and the running call is cancelled at its next
// cancel point; the process is expected to exit with 128 + signal. If it
// has not within kStopGraceMs (a call stuck without a cancel point), or
// when a second signal arrives, the thread ends the process at once with
// _exit(128 + signal), after removing the hidden names of the work in
// progress (platform/work_names.h) as the call's own failure path would.
// Files a tool writes get their names only when complete, so even that
// exit leaves no partial file under a real name, nor a hidden one.
#pragma once

#include <atomic>
#include <thread>

#include "platform/unique_fd.h"

namespace qelo::mcp {

/// Time from the first stop to the forced exit; a clean stop takes less.
constexpr int kStopGraceMs = 1500;

class StopSignals {
 public:
  /// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, so also in
  /// every thread started after it (create it before any other), and
  /// starts the thread that waits for them. Child processes get a clear
  /// signal mask of their own (platform/spawn, child_process).
  StopSignals();
  /// Ends the waiting thread and unblocks the signals again.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Readable from the first stop on (never read: it stays readable).
  int wake_fd() const { return wake_.get(); }

  /// Stops as if `signal` had arrived; does nothing once stopping (only a
  /// second real signal forces the exit). Safe from any thread.
  void stop(int signal);

  /// The signal of the first stop, 0 while none came.
  int signal() const { return signal_.load(); }

 private:
  void wait();

  UniqueFd signals_;  ///< signalfd of the three signals
  UniqueFd wake_;     ///< eventfd, written at the first stop
  UniqueFd control_;  ///< eventfd to the waiting thread: stop() or the end
  std::atomic<int> signal_{0};
  std::atomic<bool> ending_{false};
  std::thread waiter_;
};

}  // namespace qelo::mcp
