// JSON-RPC 2.0 as lines of text: parsing one input line into a message,
// reading the envelope of each message once, request ids kept with their
// exact text, and the text of answer lines.
//
// A line is parsed into an ordered JSON value; alongside, the exact text of
// every message's "id" (the message itself, or each item of a batch) is
// kept, so an id that JSON numbers cannot carry exactly (an integer beyond
// 64 bits, a whole number written as a real) is echoed as it was sent. The
// envelope of each message (id, method, params, or the fault that makes it
// malformed) is then read once, and everything after works from it.
// Answer lines are built as text: the envelope by hand, the result in the
// compact JSON form, a batch's answers gathered into one array line within
// a byte budget. Pure functions and values, safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace qelo::mcp {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
/// The request declares a protocol revision we do not speak (2026-07-28).
constexpr int kUnsupportedProtocolVersion = -32022;

/// Deepest accepted nesting of arrays and objects in one message.
constexpr int kMaxDepth = 256;
/// What one JSON value or object key may take in memory once parsed, its
/// text aside: its place in its container (room for twice the entries, as
/// containers grow by doubling), its own allocation (a container's table,
/// a string's object) and its share of the stack that tears a large tree
/// down.
constexpr size_t kParsedValueBytes = 96;
/// Each byte of a string's text counts this often: the parser gathers it
/// in a buffer of its own before the tree holds its copy, and a tool
/// call's log line writes the arguments out whole before it cuts them,
/// each of them growing by doubling.
constexpr size_t kParsedStringFactor = 4;

/// A request id as received: its value, and the text to echo it with.
struct RequestId {
  Json value;        ///< null for answers to messages whose id is unknown
  std::string text;  ///< the id's JSON text, exactly as sent when known
};

/// The id that answers to unreadable messages carry.
RequestId null_id();

/// One input line as parsed.
struct ParsedLine {
  Json message;  ///< an object, a batch array, or any other value
  /// The exact text of the "id" member of the message (key 0) or of batch
  /// item i (key i), where it was written as a real or beyond 64 bits.
  std::map<size_t, std::string> id_texts;
};

/// What one pass over a line's text tells before it is parsed, without
/// allocating anything.
struct LineScan {
  /// "Parse error: ..." for a line refused on sight: a NUL byte, nesting
  /// deeper than kMaxDepth. Empty otherwise.
  std::string fault;
  /// An upper bound of the memory the line takes parsed into a value tree:
  /// kParsedValueBytes a value or key, kParsedStringFactor a byte of
  /// string text.
  size_t parsed_bytes = 0;
  /// The line is an array (a batch).
  bool batch = false;
  /// The text of the "id" member of the line's object, when it is one and
  /// the id is a string or a number; empty otherwise. Read lexically: for
  /// answering a line that is not parsed (and so maybe not valid JSON).
  std::string_view id_text;
};

LineScan scan_line(std::string_view line);

/// The id to answer a line that was scanned but not parsed under: its
/// "id" as scan_line found it, when that parses as a valid id; else null.
RequestId unparsed_line_id(const LineScan& scan);

/// Parses one line (without its line break) that scan_line found no fault
/// in. Returns nothing for text that is not one JSON value; `error` then
/// says why ("Parse error").
std::optional<ParsedLine> parse_line(std::string_view line, std::string& error);

/// True for ids JSON-RPC allows here: strings and whole numbers.
bool valid_id(const Json& id);

/// The id of `message` with its exact text; `exact_text` is the raw text
/// parse_line kept for it, if any.
RequestId request_id(const Json& id, const std::string* exact_text);

/// Key under which a request id is matched (cancellation): its compact
/// JSON text, so 5 and "5" differ.
std::string id_key(const Json& id);

/// A client's text inside one of our messages or log lines, cut to its
/// first 256 bytes and "..." when longer.
std::string shown(std::string_view text);

/// The JSON-RPC envelope of one message, read once on arrival. Points into
/// the message, which must outlive it. Only an object has members: for
/// any other message they all stay null.
struct Envelope {
  const Json* id = nullptr;             ///< the "id" member, when present
  const std::string* method = nullptr;  ///< the "method" member, when a string
  const Json* params = nullptr;         ///< the "params" member, when present
  /// The id answers carry: the message's own, or null when it has none or
  /// a bad one.
  RequestId request = null_id();
  /// The error line of a malformed message (not an object, a bad id or
  /// jsonrpc, no method or not a string), answered without dispatch.
  std::optional<std::string> fault;
  /// A well-formed message that gets no answer: a notification, or a
  /// client's response (we send no requests).
  bool silent = false;

  /// An object with an id and the method "tools/call": it runs on the
  /// tool worker, whatever else its envelope holds.
  bool is_tool_call() const { return id && method && *method == "tools/call"; }
  /// An object without an id and the method "notifications/cancelled".
  bool is_cancellation() const { return !id && method && *method == "notifications/cancelled"; }
};

/// The envelopes of a parsed line: one for a single message, one per item
/// of a batch (an array), in order. Point into `line`.
std::vector<Envelope> read_envelopes(const ParsedLine& line);

/// {"jsonrpc": "2.0", "id": <id>, "result": <result_text>}
std::string result_line(const RequestId& id, std::string_view result_text);

/// The start of a result line up to its result, for results written in
/// place: append the result's text and a closing brace.
std::string result_line_start(const RequestId& id);

/// {"jsonrpc": "2.0", "id": <id>, "error": {"code", "message"[, "data"]}}
std::string error_line(const RequestId& id, int code, std::string_view message,
                       const Json* data = nullptr);

/// {"jsonrpc": "2.0", "method": <method>, "params": <params>}
std::string notification_line(std::string_view method, const Json& params);

/// The answer line to a batch: the answers to its items gathered, in
/// order, into one array within `budget` bytes.
class BatchAnswer {
 public:
  explicit BatchAnswer(size_t budget) : budget_(budget) {}

  /// Bytes the next item's answer may take so that the array, closed after
  /// it, still fits the budget; 0 once nothing more fits.
  size_t room() const;

  /// Adds one item's answer line.
  void add(std::string_view answer);

  /// Ends the batch (call once, last): the array line, or nothing when no
  /// item was answered. An array past the budget all the same (answers
  /// without a tool text are not bounded by room()) is refused whole:
  /// -32600 under the null id, naming its size and max_message_bytes().
  std::optional<std::string> finish();

 private:
  size_t budget_;
  std::string out_ = "[";
  bool any_ = false;
};

}  // namespace qelo::mcp
