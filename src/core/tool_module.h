// ToolModule: a group of related tools with its own catalogue and dispatch.
#pragma once

#include <string>
#include <vector>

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

class ToolModule {
 public:
  virtual ~ToolModule() = default;
  /// The module's catalogue, built anew on each call, in fixed order.
  virtual std::vector<Tool> get_tools() const = 0;
  /// Runs the named tool with the argument object as received and returns
  /// its text; failures are ToolErrors.
  virtual std::string call_tool(const std::string& name, const Json& arguments) = 0;
};

}  // namespace qelo
