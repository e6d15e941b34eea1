#include "core/tool_registry.h"

#include <new>
#include <set>
#include <stdexcept>

#include "core/operation.h"
#include "core/tool_error.h"

namespace qelo {

void ToolRegistry::register_module(std::vector<ToolEntry> entries) {
  std::set<std::string> names;
  for (const ToolEntry& entry : entries) {
    if (by_name_.count(entry.tool.name) || !names.insert(entry.tool.name).second) {
      throw std::logic_error("tool registered twice: " + entry.tool.name);
    }
  }
  entries_.reserve(entries_.size() + entries.size());
  for (ToolEntry& entry : entries) {
    by_name_[entry.tool.name] = entries_.size();
    entries_.push_back(std::move(entry));
  }
  ++module_count_;
}

const ToolEntry* ToolRegistry::find(const std::string& name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

ToolText ToolRegistry::call_tool(const std::string& name, const Json& arguments,
                                 CallContext& context) const {
  return call_tool(name, find(name), arguments, context);
}

ToolText ToolRegistry::call_tool(const std::string& name, const ToolEntry* entry,
                                 const Json& arguments, CallContext& context) const {
  try {
    if (!entry) throw InvalidArgument("未知工具: " + name);
    if (entry->in_user_session && session_finder_) session_finder_();
    logger_.info("调用工具: " + name + "，参数: " + to_json_text(arguments));
    ToolText text = entry->handler(arguments, context);
    logger_.info("工具 " + name + " 执行成功");
    return text;
  } catch (const CallCancelled&) {
    logger_.info("工具 " + name + " 已取消");
    throw;
  } catch (const ToolError& e) {
    logger_.error("工具调用时出错 " + name + ": " + e.what());
    throw;
  } catch (const std::bad_alloc&) {
    // Out of memory is the protocol layer's to answer (an internal error
    // for the request), not a failure of the tool's own.
    logger_.error("工具调用时出错 " + name + ": 内存不足");
    throw;
  } catch (...) {
    // Operations raise only ToolErrors; anything else is a fault of ours,
    // reported to the assistant rather than crashing the server.
    std::string message = current_exception_message();
    logger_.error("工具调用时出错 " + name + ": " + message);
    throw Unexpected(message);
  }
}

}  // namespace qelo
