#include "core/tool_entry.h"

namespace qelo {

Tool make_tool(const char* name, const char* description, std::vector<ToolArg> args,
               bool always_required_key) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const ToolArg& arg : args) {
    Json prop = Json::object();
    prop["type"] = arg.type;
    prop["description"] = arg.description;
    properties[arg.name] = std::move(prop);
    if (arg.required) required.push_back(arg.name);
  }
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (always_required_key || !required.empty()) schema["required"] = std::move(required);
  return Tool{name, description, std::move(schema)};
}

}  // namespace qelo
