// FileToolsModule: the catalogue of the ten file tools and their dispatch.
#pragma once

#include "core/tool_module.h"

namespace qelo {

class FileToolsModule : public ToolModule {
 public:
  std::vector<Tool> get_tools() const override;
  std::string call_tool(const std::string& name, const Json& arguments) override;
};

}  // namespace qelo
