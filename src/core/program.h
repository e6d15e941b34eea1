// The program's name and version, written once for every place that
// shows them: the MCP server identity, --version, the log file, the HTTP
// user agent, start-up errors.
#pragma once

// The build gives the project's version; a build without it says 0.0.0.
#ifndef QELO_VERSION
#define QELO_VERSION "0.0.0"
#endif

/// The program's name as a string literal, for texts built at compile time.
#define QELO_PROGRAM_NAME "qelo-mcp-servers"

namespace qelo {

inline constexpr const char* kProgramName = QELO_PROGRAM_NAME;
inline constexpr const char* kProgramVersion = QELO_VERSION;

}  // namespace qelo
