// The three web tools, "web_search", "fetch_web_content" and
// "download_file": their catalogue entries and handlers, as one table.
#pragma once

#include <vector>

#include "core/tool_entry.h"

namespace qelo {

/// Every web tool in catalogue order.
std::vector<ToolEntry> web_tools();

}  // namespace qelo
