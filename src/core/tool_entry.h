// The tool table: a catalogue entry (Tool) with the handler that runs it
// and what hosts read beside it (ToolEntry). A tool module is a function
// returning its entries in catalogue order, so a tool's name is written
// once, in its entry.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/call_context.h"
#include "core/json_text.h"

namespace qelo {

/// One entry of a catalogue: name, description and the JSON Schema of the
/// argument object ("type", "properties", optionally "required").
struct Tool {
  std::string name;
  std::string description;
  Json input_schema;
};

/// One argument of a catalogue entry.
struct ToolArg {
  const char* name;
  const char* type;  ///< "string", "integer", "number" or "boolean"
  const char* description;
  bool required;
};

/// Builds a catalogue entry from its argument list; "required" lists the
/// required arguments in order. With `always_required_key` the key is
/// written even when empty.
Tool make_tool(const char* name, const char* description, std::vector<ToolArg> args,
               bool always_required_key = false);

/// What a tool answers: its text and, for a tool whose text is JSON (it
/// has an output schema), the same value as structured content.
struct ToolText {
  ToolText(std::string text) : text(std::move(text)) {}  // NOLINT: a plain text converts
  ToolText(std::string text, std::string structured)
      : text(std::move(text)), structured(std::move(structured)) {}

  std::string text;
  /// The value of `text` in the compact JSON form (one line), written from
  /// the value the text was written from, never parsed back out of the
  /// text; empty for a tool without an output schema.
  std::string structured;
};

/// Runs one tool: pulls its arguments from the object (required ones by
/// lookup, optional ones with their defaults) and calls its operation.
/// Returns the tool's text; failures are ToolErrors, a cancelled call
/// raises CallCancelled.
using ToolHandler = std::function<ToolText(const Json& arguments, CallContext& context)>;

/// How a tool acts on the machine, as hosts read it to decide whether to
/// ask the user first (the MCP tool annotations). Hints, not guarantees.
struct ToolHints {
  bool read_only;    ///< changes nothing at all
  bool destructive;  ///< may change what the user cannot simply undo
  bool idempotent;   ///< a repeat with the same arguments changes nothing more
  bool open_world;   ///< reaches beyond this machine (the web)
};

/// Only looks at the machine.
constexpr ToolHints kReadsOnly{true, false, true, false};
/// Only looks, on the web.
constexpr ToolHints kReadsWeb{true, false, true, true};
/// Sets something to the value given (a setting, a page shown, an entry
/// created where none may exist yet): a repeat changes nothing more.
constexpr ToolHints kSetsValue{false, false, true, false};
/// Acts anew on every call (starts a program, adds an event, steps on).
constexpr ToolHints kActsAnew{false, false, false, false};
/// Changes what cannot simply be undone (an entry leaves its path, the
/// desktop's icons are rearranged); a repeat changes nothing more.
constexpr ToolHints kChangesLasting{false, true, true, false};
/// Changes what cannot simply be undone, and a repeat may change more.
constexpr ToolHints kChangesLastingAgain{false, true, false, false};
/// Brings something from the web to a new place on every call.
constexpr ToolHints kAddsFromWeb{false, false, false, true};

/// What hosts read beside a tool's record: its short title, its hints,
/// and, for a tool whose text is JSON, the JSON Schema of that text
/// (null for the others). The schema's root may be an array; the protocol
/// layer wraps it where a revision wants an object.
struct ToolTraits {
  ToolTraits() = default;
  ToolTraits(const char* title, ToolHints hints, Json output_schema = nullptr)
      : title(title), hints(hints), output_schema(std::move(output_schema)) {}

  const char* title = nullptr;  ///< null: no title and no hints are listed
  ToolHints hints{};
  Json output_schema;
};

/// Marks a tool that works in the user's graphical session (ToolEntry).
inline constexpr bool kInUserSession = true;

struct ToolEntry {
  Tool tool;
  ToolHandler handler;
  ToolTraits traits;
  /// Works in the user's graphical session (a desktop tool, or one that
  /// starts a program for the user): the registry's session finder runs
  /// before it.
  bool in_user_session = false;
};

/// A handler for an operation of one required argument `key`: passes the
/// argument's value, and the call's context when `op` takes one.
template <class Op>
ToolHandler with_required_arg(const char* key, Op op) {
  return [key, op](const Json& arguments, CallContext& context) {
    if constexpr (std::is_invocable_v<Op, const Json&, CallContext&>) {
      return op(required_arg(arguments, key), context);
    } else {
      return op(required_arg(arguments, key));
    }
  };
}

/// The same for two required arguments, `first` and `second`. They are
/// looked up in that order, so a call missing both is told of `first`.
template <class Op>
ToolHandler with_required_args(const char* first, const char* second, Op op) {
  return [first, second, op](const Json& arguments, CallContext& context) {
    const Json& x = required_arg(arguments, first);
    const Json& y = required_arg(arguments, second);
    if constexpr (std::is_invocable_v<Op, const Json&, const Json&, CallContext&>) {
      return op(x, y, context);
    } else {
      return op(x, y);
    }
  };
}

}  // namespace qelo
