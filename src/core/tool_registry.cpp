#include "core/tool_registry.h"

#include "core/operation.h"
#include "core/tool_error.h"

namespace qelo {

void ToolRegistry::register_module(const std::string& key, std::unique_ptr<ToolModule> module) {
  ToolModule* stored = nullptr;
  for (auto& entry : modules_) {
    if (entry.first == key) {
      entry.second = std::move(module);
      stored = entry.second.get();
      break;
    }
  }
  if (!stored) {
    modules_.emplace_back(key, std::move(module));
    stored = modules_.back().second.get();
  }
  for (const Tool& tool : stored->get_tools()) tool_to_module_[tool.name] = key;
}

std::vector<Tool> ToolRegistry::get_all_tools() const {
  std::vector<Tool> all;
  for (const auto& entry : modules_) {
    std::vector<Tool> tools = entry.second->get_tools();
    for (Tool& tool : tools) all.push_back(std::move(tool));
  }
  return all;
}

std::string ToolRegistry::call_tool(const std::string& name, const Json& arguments) {
  try {
    auto found = tool_to_module_.find(name);
    if (found == tool_to_module_.end()) throw InvalidArgument("未知工具: " + name);
    ToolModule* module = nullptr;
    for (auto& entry : modules_) {
      if (entry.first == found->second) module = entry.second.get();
    }
    logger_.info("调用工具: " + name + "，参数: " + to_json_text(arguments));
    std::string text = module->call_tool(name, arguments);
    logger_.info("工具 " + name + " 执行成功");
    return text;
  } catch (const ToolError& e) {
    logger_.error("工具调用时出错 " + name + ": " + e.what());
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
