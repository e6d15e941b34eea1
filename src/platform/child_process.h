// Running a child program to its end: argv (never a shell), a time limit,
// the output captured, the call's cancellation honoured.
//
// The child runs with the server's environment and working folder, standard
// input on /dev/null (it must never read the protocol stream), no other
// inherited descriptors, default signal dispositions and an empty signal
// mask, as the leader of its own process group. A time-out or a
// cancellation kills that whole group (SIGKILL) and reaps the child, so no
// child of ours outlives the call; what the child's own children started on
// their way out of the group is theirs (a mail program the opener started
// keeps running after a normal exit).
//
// The call ends with the child's own exit, not with its output streams
// closing: a program the child started may hold those streams for as long
// as it runs. The streams are therefore captured into anonymous memory
// files rather than pipes. At the child's exit everything it wrote is
// already there, so nothing waits on the streams; and a program that keeps
// them never meets a closed pipe (no SIGPIPE). Each file is sized to
// kChildCaptureLimit and sealed against growth, so a chatty child (or a
// descendant writing on after the exit) gets a write error past the limit
// instead of filling memory.
//
// Captured text that is not valid UTF-8 is decoded with U+FFFD for every
// invalid byte; decoding never fails a run.
//
// Each run waits for its own child by pid and keeps no state between runs;
// the server starts children from the tool worker only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/call_context.h"

namespace qelo {

/// Bytes kept of each captured stream; a child's writes beyond fail.
inline constexpr size_t kChildCaptureLimit = 1u << 20;

/// How often a waiting runner looks at the call's cancellation flag.
inline constexpr std::chrono::milliseconds kChildCancelPoll{50};

struct ChildOptions {
  /// Longest wait for the child's exit; no limit when absent.
  std::optional<std::chrono::milliseconds> time_limit;
  /// Capture standard output and error. When false, the child's standard
  /// output goes to the server's standard error (never to the protocol
  /// stream) and its standard error is the server's.
  bool capture = true;
  /// The call whose cancellation stops the wait; never cancelled when null.
  const CallContext* context = nullptr;
};

struct ChildResult {
  /// True when the time limit passed: the child's group was killed and
  /// reaped, `exit_code` is -1 and the texts are empty.
  bool timed_out = false;
  /// The exit status, or minus the signal number when a signal ended it.
  int exit_code = 0;
  std::string out;  ///< standard output (captured runs), valid UTF-8
  std::string err;  ///< standard error (captured runs), valid UTF-8
};

/// Runs `argv` and waits for the child's exit. argv[0] is looked up in the
/// PATH as execvp does (a name holding "/" is used as is).
/// Raises a ToolError in the errno form when the program cannot be started:
/// NotFound "[Errno 2] No such file or directory: 'wex-am'" for a program
/// that is nowhere on the path, PermissionDenied for one that may not be
/// executed. Raises CallCancelled, after killing and reaping the child,
/// when the call is cancelled during the wait.
ChildResult run_child(const std::vector<std::string>& argv, const ChildOptions& options);

}  // namespace qelo
