#include "mcp/session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/message_limit.h"
#include "core/operation.h"
#include "mcp/line_io.h"
#include "mcp/rpc_message.h"
#include "mcp/stop_signals.h"

namespace qelo::mcp {

namespace {

// One message of a line and the state its answer depends on while the line
// is queued or running. Only a tool call with a valid id can be cancelled
// (it has a key); the flags of other messages are never set.
struct CallState {
  Envelope envelope;
  /// Set to stop the call at its tool's next cancel point: by the client's
  /// cancel, or at the end of input. Progress stops with it.
  std::atomic<bool> cancel{false};
  /// Set (with `cancel`) when the client cancelled the call: it is not
  /// run, and no answer is sent for it.
  std::atomic<bool> withdrawn{false};
  /// The id key cancellations name the call by; empty when it has none.
  std::string key;
};

// The memory that parsed messages hold, against kMaxHeldBytes: a line's
// estimate (scan_line) is reserved before it is parsed and given back when
// its messages are freed, whether answered at once, queued, run or dropped.
// Safe from any thread.
class HeldMemory {
 public:
  /// Reserves `bytes` when they fit beside what is held; false otherwise.
  bool reserve(size_t bytes) {
    size_t held = held_.load();
    do {
      if (bytes > kMaxHeldBytes || held > kMaxHeldBytes - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
  }
  void release(size_t bytes) { held_.fetch_sub(bytes); }
  size_t held() const { return held_.load(); }

 private:
  std::atomic<size_t> held_{0};
};

// One reservation of HeldMemory, given back when it is destroyed.
class Reservation {
 public:
  Reservation(HeldMemory& memory, size_t bytes) : memory_(&memory), bytes_(bytes) {}
  Reservation(Reservation&& other) noexcept
      : memory_(std::exchange(other.memory_, nullptr)), bytes_(other.bytes_) {}
  Reservation& operator=(Reservation&&) = delete;
  ~Reservation() {
    if (memory_) memory_->release(bytes_);
  }

 private:
  HeldMemory* memory_;
  size_t bytes_;
};

// One input line, its messages read once. A line holding a tool call waits
// for the worker as a whole; other lines are answered from it at once. The
// records point into `parsed` and hold atomics, so a Job is built in place,
// never moved, and shared between the threads by shared_ptr.
struct Job {
  Job(ParsedLine line, Reservation memory)
      : memory(std::move(memory)), parsed(std::move(line)), batch(parsed.message.is_array()) {
    std::vector<Envelope> envelopes = read_envelopes(parsed);
    calls = std::vector<CallState>(envelopes.size());
    for (size_t i = 0; i < envelopes.size(); ++i) {
      CallState& call = calls[i];
      call.envelope = std::move(envelopes[i]);
      if (call.envelope.is_tool_call()) {
        ++tool_calls;
        if (valid_id(*call.envelope.id)) call.key = id_key(*call.envelope.id);
      }
    }
  }

  /// What the parsed line holds of HeldMemory; first, so that it is given
  /// back only once the rest is freed.
  Reservation memory;
  ParsedLine parsed;
  bool batch = false;
  /// One record for a single message, one per batch item, in order.
  std::vector<CallState> calls;
  /// The tool calls among them, counted against kMaxQueuedCalls.
  size_t tool_calls = 0;
};

// The running state of one served stream: the reading side (the thread
// that calls on_line) and the worker thread, which share the queue and the
// records of the calls in flight under `mutex_`.
//
// A line goes one way: take() reads it into a Job, which is answered at
// once or by the worker (answer_line()), each message by the handler, and
// the answer is written here. What escapes the handler or the session's
// own steps, out of memory above all, becomes an answer in internal_error():
// for the message where it struck, else for the line.
class Session {
 public:
  Session(MessageHandler& handler, int out_fd, StopSignals& stop)
      : handler_(handler),
        writer_(out_fd,
                [this, &stop] {
                  log_.info("输出已关闭，停止服务");
                  stop.stop(SIGPIPE);
                }),
        log_("mcp.server") {
    worker_ = std::thread([this] { work(); });
  }

  ~Session() { finish(); }

  void on_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    try {
      take(line);
    } catch (...) {
      deliver(internal_error(nullptr));
    }
  }

  void on_oversized(bool out_of_memory) {
    if (out_of_memory) {
      deliver(out_of_memory_answer(null_id(), "读取消息时内存不足"));
    } else {
      deliver(error_line(null_id(), kParseError, "Parse error: message too large"));
    }
  }

  /// End of input: cancels what is queued and running, then waits for the
  /// worker to stop. Cancelled calls still run to their first cancel point:
  /// one that finishes without one (a quick tool) is answered, so input
  /// piped in whole still gets its answers; a long one stops at once.
  /// `drop_queued` (a stop by signal): queued calls are dropped unrun.
  void finish(bool drop_queued = false) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) return;
      ended_ = true;
      if (drop_queued) {
        for (const auto& job : queue_) forget(*job);
        queue_.clear();
        queued_calls_ = 0;
      }
      for (auto& entry : in_flight_) entry.second->cancel.store(true);
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  static size_t budget() { return max_message_bytes() - 1; }  // room for the line break

  // One line from the client: refused at once when unreadable, when its
  // parsed form would not fit beside what calls hold already (as busy), or
  // when it is a batch of none or too many; queued when it holds a tool
  // call, else answered at once.
  void take(std::string_view line) {
    const LineScan scan = scan_line(line);
    if (!scan.fault.empty()) {
      log_.warning("无法解析的消息");
      deliver(error_line(null_id(), kParseError, scan.fault));
      return;
    }
    if (!memory_.reserve(scan.parsed_bytes)) {
      deliver(refusal_unparsed(scan));
      return;
    }
    Reservation memory(memory_, scan.parsed_bytes);
    std::string error;
    std::optional<ParsedLine> parsed = parse_line(line, error);
    if (!parsed) {
      log_.warning("无法解析的消息");
      deliver(error_line(null_id(), kParseError, error));
      return;
    }
    const Json& message = parsed->message;
    if (message.is_array()) {
      if (message.empty()) {
        deliver(error_line(null_id(), kInvalidRequest, "Invalid Request: empty batch"));
        return;
      }
      if (message.size() > kMaxBatchMessages) {
        deliver(error_line(null_id(), kInvalidRequest,
                           "Invalid Request: batch of " + std::to_string(message.size()) +
                               " messages, at most " + std::to_string(kMaxBatchMessages)));
        return;
      }
    }
    auto job = std::make_shared<Job>(std::move(*parsed), std::move(memory));
    for (const CallState& call : job->calls) take_cancellation(call.envelope);
    if (job->tool_calls > 0) {
      if (std::optional<std::string> busy = enqueue(std::move(job))) deliver(*busy);
      return;
    }
    if (std::optional<std::string> answer = answer_line(job)) {
      deliver(*answer, job->batch ? nullptr : &job->calls[0]);
    }
  }

  // The busy answer to a line that is not parsed because its parsed form
  // would not fit within kMaxHeldBytes: alone, or beside what the calls
  // waiting and running hold. Under the line's id where the scan found one
  // (none for a batch).
  std::string refusal_unparsed(const LineScan& scan) {
    const std::string size = std::to_string(scan.parsed_bytes);
    const std::string bound = std::to_string(kMaxHeldBytes);
    std::string why;
    if (scan.parsed_bytes > kMaxHeldBytes) {
      why = "Server busy: this message would take about " + size +
            " bytes in memory once parsed, more than the " + bound +
            " bytes that calls may hold; send less in one message";
    } else {
      why = "Server busy: the calls waiting and running hold about " +
            std::to_string(memory_.held()) + " bytes, this message would take about " + size +
            " more, at most " + bound + " bytes; try again when they are answered";
    }
    log_.warning("服务器繁忙，拒绝请求: 消息解析后约 " + size + " 字节");
    return error_line(scan.batch ? null_id() : unparsed_line_id(scan), kServerBusy, why);
  }

  // Writes one answer, refusing the rare one that would still pass the
  // bound (oversize_refusal). `call`, when given, is the message answered:
  // its id goes on the refusal, and nothing is written once the client has
  // withdrawn it, checked while holding the writer so that no answer
  // follows a cancel the reading thread has taken.
  void deliver(const std::string& line, const CallState* call = nullptr) {
    std::optional<std::string> refusal;
    if (line.size() > budget()) refusal = oversize_refusal(line.size() + 1, call);
    writer_.locked([&](auto send) {
      if (call && call->withdrawn.load()) return;
      send(refusal ? *refusal : line);
    });
  }

  // The internal error that stands for an answer line of `size` bytes past
  // the bound (a catalogue under a small bound, a client's huge id echoed):
  // under the id of `call`, so the client waiting on it hears back; under
  // the null id for a line of no one message (a batch), or when even the
  // refusal would not fit under that id (the id alone nearly fills the
  // bound).
  static std::string oversize_refusal(size_t size, const CallState* call) {
    const std::string why = "Internal error: answer of " + std::to_string(size) +
                            " bytes passes the message limit of " +
                            std::to_string(max_message_bytes()) + " bytes";
    if (call) {
      std::string refusal = error_line(call->envelope.request, kInternalError, why);
      if (refusal.size() <= budget()) return refusal;
    }
    return error_line(null_id(), kInternalError, why);
  }

  // The answer to the exception in flight, raised while handling `message`
  // (null: a line whose messages are not known): out of memory, or a fault
  // of ours. An internal error under the message's id, so the client hears
  // back and serving goes on. Call it from a catch block.
  std::string internal_error(const Envelope* message) {
    const RequestId none = null_id();
    const RequestId& id = message ? message->request : none;
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return out_of_memory_answer(id, message && message->method
                                          ? "处理请求时内存不足: " + shown(*message->method)
                                          : std::string("处理消息时内存不足"));
    } catch (...) {
      return error_line(id, kInternalError, "Internal error: " + current_exception_message());
    }
  }

  // The answer under `id` when memory ran out; `what` is logged at ERROR.
  std::string out_of_memory_answer(const RequestId& id, const std::string& what) {
    log_.error(what);
    return error_line(id, kInternalError, "Internal error: out of memory");
  }

  // notifications/cancelled: withdraws the calls in flight under the id it
  // names (their flags set); a single call still queued leaves the queue.
  void take_cancellation(const Envelope& message) {
    if (!message.is_cancellation() || !message.params || !message.params->is_object()) return;
    const Json& params = *message.params;
    auto request = params.find("requestId");
    if (request == params.end() || !valid_id(*request)) return;
    const std::string key = id_key(*request);
    std::lock_guard<std::mutex> lock(mutex_);
    auto range = in_flight_.equal_range(key);
    if (range.first == range.second) return;
    for (auto it = range.first; it != range.second; ++it) {
      it->second->withdrawn.store(true);
      it->second->cancel.store(true);
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
      const Job& job = **it;
      if (!job.batch && job.calls[0].withdrawn.load()) {
        forget(job);
        queued_calls_ -= job.tool_calls;
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    log_.info("已取消请求 " + shown(key));
  }

  // Queues `job` for the worker, or returns the busy answer when its tool
  // calls would pass kMaxQueuedCalls waiting (the job is dropped).
  std::optional<std::string> enqueue(std::shared_ptr<Job> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_calls_ + job->tool_calls > kMaxQueuedCalls) {
      std::string why = "Server busy: " + std::to_string(queued_calls_) + " calls are waiting";
      if (job->batch) why += " and this batch holds " + std::to_string(job->tool_calls);
      why += ", at most " + std::to_string(kMaxQueuedCalls) +
             " may wait; try again when they are answered";
      log_.warning("服务器繁忙，拒绝请求");
      // A batch is refused whole, under the null id.
      return error_line(job->batch ? null_id() : job->calls[0].envelope.request, kServerBusy, why);
    }
    Job& queued = *job;
    queue_.push_back(std::move(job));
    queued_calls_ += queued.tool_calls;
    wake_.notify_one();
    // Listed once queued, so that no entry outlives its record: a queued
    // job leaves the list (forget) before it is dropped.
    for (CallState& call : queued.calls) {
      if (!call.key.empty()) in_flight_.emplace(call.key, &call);
    }
    return std::nullopt;
  }

  // Drops the records of `job` from the calls in flight; mutex_ held.
  void forget(const Job& job) {
    for (const CallState& call : job.calls) {
      if (call.key.empty()) continue;
      auto range = in_flight_.equal_range(call.key);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second == &call) {
          in_flight_.erase(it);
          break;
        }
      }
    }
  }

  void work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ended_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        queued_calls_ -= job->tool_calls;
      }
      try {
        if (std::optional<std::string> answer = answer_line(job)) {
          deliver(*answer, job->batch ? nullptr : &job->calls[0]);
        }
      } catch (...) {
        deliver(internal_error(nullptr));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      forget(*job);
    }
  }

  // The answer line to the line of `job`: the answer to its message, or
  // the array of the answers to its batch items; nothing when none is
  // answered.
  std::optional<std::string> answer_line(const std::shared_ptr<Job>& job) {
    if (!job->batch) {
      CallState& call = job->calls[0];
      if (call.withdrawn.load()) return std::nullopt;  // cancelled while queued
      return answer_message(job, call, budget());
    }
    BatchAnswer batch(budget());
    for (CallState& call : job->calls) {
      if (std::optional<std::string> answer = answer_message(job, call, batch.room())) {
        batch.add(*answer);
      }
    }
    return batch.finish();
  }

  // The handler's answer to one message, within `room` bytes where it
  // carries a tool text; what escapes the handler is answered under the
  // message's id.
  std::optional<std::string> answer_message(const std::shared_ptr<Job>& job, CallState& call,
                                            size_t room) {
    try {
      return handler_.answer(call.envelope, run_for(job, call), room);
    } catch (...) {
      return internal_error(&call.envelope);
    }
  }

  // What the handler gets for `call`: its flags, shared with the record
  // (and keeping `job`, which holds it, alive), and a progress writer that
  // falls silent once the call is cancelled.
  ToolRun run_for(const std::shared_ptr<Job>& job, CallState& call) {
    ToolRun run;
    run.cancel = std::shared_ptr<std::atomic<bool>>(job, &call.cancel);
    run.withdrawn = std::shared_ptr<std::atomic<bool>>(job, &call.withdrawn);
    run.notify = [this, cancel = run.cancel](const std::string& line) {
      writer_.locked([&](auto send) {
        if (!cancel->load()) send(line);
      });
    };
    return run;
  }

  MessageHandler& handler_;
  MessageWriter writer_;
  Logger log_;
  /// Declared before anything that holds a Job, so that it outlives them.
  HeldMemory memory_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  size_t queued_calls_ = 0;  ///< the tool calls of the jobs in queue_
  /// The records of the tool calls queued or running, by id key. Each
  /// points into a Job and leaves (forget) before that job is dropped.
  std::unordered_multimap<std::string, CallState*> in_flight_;
  bool ended_ = false;
  std::thread worker_;
};

}  // namespace

int serve(MessageHandler& handler, int in_fd, int out_fd) {
  StopSignals stop;  // first: every thread after it has the signals blocked
  Session session(handler, out_fd, stop);
  read_lines(
      in_fd, kMaxLineBytes, [&](std::string_view line) { session.on_line(line); },
      [&](bool out_of_memory) { session.on_oversized(out_of_memory); }, stop.wake_fd());
  session.finish(stop.signal() != 0);
  return stop.signal();
}

int claim_stdout() {
  int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return STDOUT_FILENO;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return fd;
}

}  // namespace qelo::mcp
