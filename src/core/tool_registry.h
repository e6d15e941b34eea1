// ToolRegistry: the tool table of every module, in registration order, with
// the map from tool name to its entry, and the routing and logging of tool
// calls. Built once at start-up and read-only afterwards, so it may be read
// from several threads at once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/tool_entry.h"

namespace qelo {

class ToolRegistry {
 public:
  ToolRegistry() : logger_("tool_registry") {}

  /// Adds one module's entries after those of the modules before it and
  /// maps each name to its entry. A name that is already registered is a
  /// programming error: std::logic_error, and nothing of the module is
  /// added.
  void register_module(std::vector<ToolEntry> entries);

  /// Every entry in catalogue order: the modules in registration order,
  /// each module's entries in its own order.
  const std::vector<ToolEntry>& entries() const { return entries_; }

  /// The entry serving `name`, or null when no module offers it.
  const ToolEntry* find(const std::string& name) const;

  /// Routes one call: logs it, runs the entry's handler, logs the outcome.
  /// Failures are logged at ERROR and rethrown unchanged. Unknown names
  /// fail with InvalidArgument "未知工具: {name}". A cancelled call
  /// (CallCancelled) passes unchanged, logged at INFO; so does
  /// std::bad_alloc, logged at ERROR.
  ToolText call_tool(const std::string& name, const Json& arguments, CallContext& context) const;

  /// The same call for a caller that has looked the name up already:
  /// `entry` is find(name), null for an unknown name.
  ToolText call_tool(const std::string& name, const ToolEntry* entry, const Json& arguments,
                     CallContext& context) const;

  /// The same call with an in-process context (no progress, no cancel).
  ToolText call_tool(const std::string& name, const Json& arguments) const {
    CallContext context;
    return call_tool(name, arguments, context);
  }

  /// Runs `finder` before every call of an entry marked in_user_session
  /// (it makes sure, once, that the session's variables are known). Set at
  /// start-up; none by default.
  void set_session_finder(void (*finder)()) { session_finder_ = finder; }

  size_t get_module_count() const { return module_count_; }
  size_t get_tool_count() const { return by_name_.size(); }

 private:
  std::vector<ToolEntry> entries_;
  /// Tool name to its index in entries_.
  std::map<std::string, size_t> by_name_;
  size_t module_count_ = 0;
  void (*session_finder_)() = nullptr;
  Logger logger_;
};

}  // namespace qelo
