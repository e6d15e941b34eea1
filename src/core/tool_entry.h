// The tool table: a catalogue entry (Tool) with the handler that runs it
// (ToolEntry). A tool module is a function returning its entries in
// catalogue order, so a tool's name is written once, in its entry.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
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

/// Runs one tool: pulls its arguments from the object (required ones by
/// lookup, optional ones with their defaults) and calls its operation.
/// Returns the tool's text; failures are ToolErrors, a cancelled call
/// raises CallCancelled.
using ToolHandler = std::function<std::string(const Json& arguments, CallContext& context)>;

struct ToolEntry {
  Tool tool;
  ToolHandler handler;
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

}  // namespace qelo
