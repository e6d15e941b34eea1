// MessageHandler: the MCP methods, answering one message as a line.
//
// Takes the envelope of one message (read by rpc_message.h), picks the
// protocol era of the request (the handshake revisions, or 2026-07-28 when
// the request's `_meta` declares it), and answers initialize, ping,
// server/discover, tools/list and tools/call, the last through the tool
// registry. Tool records carry their title and hints in every revision; a
// tool with an output schema answers its JSON text also as structured
// content, which the tool writes beside the text. Answers are bounded: a
// result whose line (text and structured content) would pass the budget
// becomes a failed tool call naming the size and the bound.
//
// Protocol faults (a malformed message, an unknown method, bad params, an
// unsupported revision) are answered here. Running out of memory is not:
// std::bad_alloc, and anything else unforeseen, passes to the caller, which
// answers it for the request (the session, as an internal error). Batches
// and the writing of lines are the session's too.
//
// Thread-safety: answer() may run on two threads at once (the reading
// thread and the tool worker); it keeps no state between calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/call_context.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/tool_registry.h"
#include "mcp/rpc_message.h"

namespace qelo::mcp {

/// Handshake revisions we speak, oldest first; the last is the default.
extern const std::vector<std::string> kProtocolVersions;
/// The per-request revision we speak.
extern const char* const kStatelessProtocolVersion;
/// Freshness hint for the catalogue and discovery under 2026-07-28: the
/// catalogue is fixed for the life of the process.
constexpr long long kCatalogueTtlMs = 3600000;

/// What a tools/call gets from the session that runs it: the call's cancel
/// state, which the session keeps and sets from its reading thread, and a
/// writer for its progress. The answer itself is returned, not written.
struct ToolRun {
  /// The request's cancel flag; null where nothing cancels it (in-process).
  /// Set alone (at the end of input), it stops the tool where the tool can
  /// stop; an answer the tool still finishes is sent.
  std::shared_ptr<std::atomic<bool>> cancel;
  /// Set when the client cancelled the request (with `cancel`): it is not
  /// run, and no answer is sent for it.
  std::shared_ptr<std::atomic<bool>> withdrawn;
  /// Writes one notification line for the request (progress).
  std::function<void(const std::string& line)> notify;
};

class MessageHandler {
 public:
  /// Answers as the server `name` of `version`, listing and calling the
  /// tools of `tools`, which must outlive the handler. `instructions`, when
  /// not empty, goes to the client in initialize and server/discover.
  MessageHandler(std::string name, std::string version, const ToolRegistry& tools,
                 std::string instructions = {});

  /// The answer line to one message, or nothing (a notification, a
  /// client's response, a cancelled request). The line (without its line
  /// break) is at most `budget` bytes where it carries a tool text. A
  /// malformed message gets its fault; a protocol fault of the request its
  /// JSON-RPC error. Throws std::bad_alloc when memory runs out (in a tool
  /// too), and lets anything else unforeseen pass: the caller answers both.
  std::optional<std::string> answer(const Envelope& message, const ToolRun& run, size_t budget);

 private:
  struct Era {
    bool stateless = false;  ///< the request declared 2026-07-28
  };

  Era era_of(const std::string& method, const Json& params) const;
  /// The result text of one request, or nothing for a cancelled call.
  std::optional<std::string> dispatch(const std::string& method, const Json& params,
                                      const RequestId& id, Era era, const ToolRun& run,
                                      size_t budget);
  std::optional<std::string> call_tool(const Json& params, const RequestId& id, Era era,
                                       const ToolRun& run, size_t budget);
  /// A result object as its line, with resultType and server identity
  /// added under 2026-07-28.
  std::string json_result(const RequestId& id, Json result, Era era) const;
  /// `structured`, when given, is the compact JSON text written as the
  /// structuredContent (under "result" where the revision wants an object
  /// and it is none).
  std::string tool_result_line(const RequestId& id, std::string_view text, bool is_error, Era era,
                               const std::string* structured = nullptr) const;

  const ToolRegistry& tools_;
  Json server_info_;
  std::string instructions_;
  Logger log_;
};

}  // namespace qelo::mcp
