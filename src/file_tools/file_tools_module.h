// The ten file tools: their catalogue entries and handlers, as one table.
#pragma once

#include <vector>

#include "core/tool_entry.h"

namespace qelo {

/// Every file tool in catalogue order.
std::vector<ToolEntry> file_tools();

}  // namespace qelo
