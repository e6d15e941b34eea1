// Serving MCP: newline-delimited JSON-RPC 2.0 over a pair of file
// descriptors (stdin/stdout in production), answered by a MessageHandler.
//
// A message goes one way: the session reads its line and the envelope of
// each message in it (rpc_message.h), the handler answers each message,
// and the session writes the answer (one line; an array for a batch). A
// tool call gets from the session only its cancel state and a writer for
// its progress (ToolRun).
//
// Two threads. The calling thread reads input without pause and answers
// at once everything but tool calls (handshake, ping, discovery, the
// catalogue, protocol faults) and takes in notifications/cancelled; tool
// calls go to one worker thread that runs them one at a time in arrival
// order, up to kMaxQueuedCalls waiting (more are refused at once as busy).
// What parsed messages hold in memory is bounded too (kMaxHeldBytes): each
// line's parsed size is estimated from its text before it is parsed
// (scan_line), and a line that would not fit beside the calls waiting and
// running is refused as busy, unparsed. A cancelled request still queued is dropped; a running
// one has its cancel flag set; neither is answered. End of input cancels
// what is queued and running, waits for the worker, and returns. SIGTERM,
// SIGINT, SIGHUP and a closed output (EPIPE) end input the same way,
// dropping the queued calls unrun (mcp/stop_signals.h).
//
// Running out of memory is answered here and only here, as an internal
// error (-32603): under the message's id when it struck while answering a
// message (in a tool too), else under the null id (a line too large to
// gather, which line_io drops, or a line being read). So is any other
// fault that escapes the handler. Serving goes on.
//
// Every answer is one line no longer than max_message_bytes(); a tool text
// that would not fit becomes a failed tool call naming the size and the
// bound. Any other answer that would not fit (the catalogue under a small
// bound) is refused as an internal error (-32603) naming its size and the
// bound, under the request's own id; only an id so long that even the
// refusal cannot fit under it leaves the null id. (A batch past the bound
// is refused whole under the null id: BatchAnswer in rpc_message.h.)
#pragma once

#include <cstddef>

#include "mcp/message_handler.h"

namespace qelo::mcp {

/// Largest accepted message; longer lines are answered with a parse error.
constexpr size_t kMaxLineBytes = 256u << 20;
/// Most messages in one batch; a larger batch is refused (-32600).
constexpr size_t kMaxBatchMessages = 1000;
/// Tool calls waiting behind the running call, a batch counting as the
/// tool calls it holds: a line that would pass it is answered at once with
/// kServerBusy (a batch as a whole).
constexpr size_t kMaxQueuedCalls = 64;
/// Memory the parsed messages may hold at once (the line being parsed, the
/// calls waiting and the one running), by the estimate of scan_line: a
/// line that would pass it, alone or beside the others, is answered at
/// once with kServerBusy and never parsed. With kMaxLineBytes for the line
/// being read, this keeps what a client can make the server hold under
/// 512 MiB, whether it floods calls, sends huge ones or stops reading
/// answers.
constexpr size_t kMaxHeldBytes = size_t{128} << 20;
/// The JSON-RPC error (in the range for servers) of a call refused because
/// the queue is full.
constexpr int kServerBusy = -32000;

/// Reads messages from `in_fd` and writes `handler`'s answers to `out_fd`
/// until the input ends (or a stop signal comes, or `out_fd` turns out
/// closed) and the tool call running then has stopped. Returns 0 after the
/// end of input, else the signal that stopped it (SIGPIPE for the closed
/// output); the caller exits with 128 + that signal.
int serve(MessageHandler& handler, int in_fd, int out_fd);

/// Moves the process's stdout out of reach of everything but the protocol:
/// returns a private descriptor for protocol messages and points fd 1 at
/// stderr, so stray prints (ours or a child's) cannot corrupt the stream.
int claim_stdout();

}  // namespace qelo::mcp
