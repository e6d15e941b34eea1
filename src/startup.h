// The program's entry: start-up in its fixed order, then serving MCP on
// stdin/stdout until the client closes the input.
#pragma once

#include <memory>
#include <string>

#include "core/tool_registry.h"

namespace qelo {

/// Creates the log folder, app_cache_folder() (with parents), and switches
/// the log to both sinks. Throws std::runtime_error when that is impossible.
void setup_logging();

/// A registry with every tool module registered in order.
std::unique_ptr<ToolRegistry> setup_tool_registry();

/// What the model is told about this server when a client connects: the
/// tool families, how paths are taken, the answers' language, and which
/// tools change the desktop and the files.
extern const char* const kServerInstructions;

/// kServerInstructions, followed by the folders the tools are fenced into
/// (platform/path_fence.h) and the local network's refusal
/// (http/local_address.h) where those are set.
std::string server_instructions();

/// Steps from the log set-up to the end of the protocol loop. Returns 0,
/// or the signal that stopped serving (mcp::serve).
int serve();

/// The whole start-up; returns the process's exit status.
int run_server();

}  // namespace qelo
