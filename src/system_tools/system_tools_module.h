// The 22 desktop tools: their catalogue entries and handlers, as one table.
#pragma once

#include <vector>

#include "core/tool_entry.h"

namespace qelo {

/// Every desktop tool in catalogue order.
std::vector<ToolEntry> system_tools();

}  // namespace qelo
