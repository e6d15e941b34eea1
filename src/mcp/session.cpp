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

#include "core/message_limit.h"
#include "mcp/line_io.h"
#include "mcp/rpc_message.h"
#include "mcp/stop_signals.h"

namespace qelo::mcp {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

// One input line: a tool call or a batch holding one waits for the worker
// as a Job; other lines are answered from it at once.
struct Job {
  ParsedLine parsed;
  bool batch = false;
  /// The envelopes of the message or of each batch item; point into
  /// `parsed`, so a Job is never moved once they are read.
  std::vector<Envelope> envelopes;
  /// Per message (one for a single message, one per batch item): the
  /// cancel flag of a tool call, null for other messages.
  std::vector<Flag> flags;
  /// Per message: set when the client cancelled the call (no answer).
  std::vector<Flag> withdrawn;
  /// The cancellation keys of the flags above ("" where no flag).
  std::vector<std::string> keys;
  /// The size of the line, counted against kMaxQueuedBytes while queued.
  size_t bytes = 0;
};

// The running state of one served stream: the reading side (the thread
// that calls on_line) and the worker thread, which share the queue and the
// flags of the requests in flight under `mutex_`.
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
      // The envelopes point into the parsed message: read once, from the
      // Job that owns it.
      auto job = std::make_shared<Job>();
      job->batch = message.is_array();
      job->parsed = std::move(*parsed);
      job->envelopes = read_envelopes(job->parsed);
      bool any_tool_call = false;
      for (const Envelope& envelope : job->envelopes) {
        take_cancellation(envelope);
        any_tool_call = any_tool_call || envelope.is_tool_call();
      }
      if (any_tool_call) {
        job->bytes = line.size();
        if (std::optional<std::string> busy = enqueue(std::move(job))) deliver(*busy);
        return;
      }
      std::optional<std::string> answer =
          job->batch ? handler_.answer_batch(
                           job->envelopes, [](size_t) { return ToolRun{}; }, budget())
                     : handler_.answer(job->envelopes[0], ToolRun{}, budget());
      if (answer) deliver(*answer);
    } catch (const std::bad_alloc&) {
      log_.error("处理消息时内存不足");
      deliver(error_line(null_id(), kInternalError, "Internal error: out of memory"));
    }
  }

  void on_oversized(bool out_of_memory) {
    if (out_of_memory) {
      log_.error("读取消息时内存不足");
      deliver(error_line(null_id(), kInternalError, "Internal error: out of memory"));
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
        queued_bytes_ = 0;
      }
      for (auto& entry : in_flight_) entry.second.cancel->store(true);
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

 private:
  static size_t budget() { return max_message_bytes() - 1; }  // room for the line break

  // Writes one answer, refusing the rare one that would still pass the
  // bound (a client's huge id echoed, for instance).
  void deliver(const std::string& line) {
    if (line.size() > budget()) {
      writer_.send(error_line(null_id(), kInternalError,
                              "Internal error: answer of " + std::to_string(line.size() + 1) +
                                  " bytes passes the message limit of " +
                                  std::to_string(max_message_bytes()) + " bytes"));
      return;
    }
    writer_.send(line);
  }

  // notifications/cancelled: sets the flag of the request in flight; a
  // request still queued alone leaves the queue.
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
      it->second.withdrawn->store(true);
      it->second.cancel->store(true);
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
      const Job& job = **it;
      if (!job.batch && job.withdrawn[0] && job.withdrawn[0]->load()) {
        forget(job);
        queued_bytes_ -= job.bytes;
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    log_.info("已取消请求 " + shown(key));
  }

  /// Queues `job` for the worker, or returns the busy answer when the
  /// queue is full (the job is dropped).
  std::optional<std::string> enqueue(std::shared_ptr<Job> job) {
    const size_t count = job->envelopes.size();
    job->flags.resize(count);
    job->withdrawn.resize(count);
    job->keys.resize(count);
    std::lock_guard<std::mutex> lock(mutex_);
    // One call always finds room (its line is bounded by kMaxLineBytes).
    if (!queue_.empty() &&
        (queue_.size() >= kMaxQueuedCalls || queued_bytes_ + job->bytes > kMaxQueuedBytes)) {
      std::string why = "Server busy: " + std::to_string(queue_.size()) + " calls (" +
                        std::to_string(queued_bytes_) + " bytes) are waiting, at most " +
                        std::to_string(kMaxQueuedCalls) + " calls and " +
                        std::to_string(kMaxQueuedBytes) + " bytes; try again when they are answered";
      log_.warning("服务器繁忙，拒绝请求");
      // A batch is refused whole, under the null id.
      return error_line(job->batch ? null_id() : job->envelopes[0].request, kServerBusy, why);
    }
    queued_bytes_ += job->bytes;
    for (size_t i = 0; i < count; ++i) {
      const Envelope& item = job->envelopes[i];
      if (!item.is_tool_call() || !valid_id(*item.id)) continue;
      job->flags[i] = std::make_shared<std::atomic<bool>>(false);
      job->withdrawn[i] = std::make_shared<std::atomic<bool>>(false);
      job->keys[i] = id_key(*item.id);
      in_flight_.emplace(job->keys[i], InFlight{job->flags[i], job->withdrawn[i]});
    }
    queue_.push_back(std::move(job));
    wake_.notify_one();
    return std::nullopt;
  }

  // Drops the flags of `job` from the requests in flight; mutex_ held.
  void forget(const Job& job) {
    for (size_t i = 0; i < job.flags.size(); ++i) {
      if (!job.flags[i]) continue;
      auto range = in_flight_.equal_range(job.keys[i]);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second.cancel == job.flags[i]) {
          in_flight_.erase(it);
          break;
        }
      }
    }
  }

  ToolRun run_for(const Flag& flag, const Flag& withdrawn) {
    ToolRun run;
    run.cancel = flag;
    run.withdrawn = withdrawn;
    run.notify = [this, flag](const std::string& line) {
      // Nothing more is sent for a request once it is cancelled.
      writer_.locked([&](auto send) {
        if (!flag || !flag->load()) send(line);
      });
    };
    return run;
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
        queued_bytes_ -= job->bytes;
      }
      try {
        run(*job);
      } catch (const std::bad_alloc&) {
        log_.error("处理消息时内存不足");
        deliver(error_line(null_id(), kInternalError, "Internal error: out of memory"));
      }
      std::lock_guard<std::mutex> lock(mutex_);
      forget(*job);
    }
  }

  void run(const Job& job) {
    if (job.batch) {
      auto answer = handler_.answer_batch(
          job.envelopes, [&](size_t i) { return run_for(job.flags[i], job.withdrawn[i]); },
          budget());
      if (answer) deliver(*answer);
      return;
    }
    const Flag& flag = job.flags[0];
    const Flag& withdrawn = job.withdrawn[0];
    if (withdrawn && withdrawn->load()) return;
    auto answer = handler_.answer(job.envelopes[0], run_for(flag, withdrawn), budget());
    if (!answer) return;
    // Checked again while holding the writer: a request the client
    // cancelled by now gets no answer.
    writer_.locked([&](auto send) {
      if (!withdrawn || !withdrawn->load()) send(*answer);
    });
  }

  MessageHandler& handler_;
  MessageWriter writer_;
  Logger log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  size_t queued_bytes_ = 0;  ///< the lines of the jobs in queue_
  /// Cancel flags of the tool calls queued or running, by id key.
  struct InFlight {
    Flag cancel;
    Flag withdrawn;
  };
  std::unordered_multimap<std::string, InFlight> in_flight_;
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
