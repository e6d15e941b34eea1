// The program's command line.
//
// An MCP client starts the server without arguments, and then it serves at
// once. The two options are for people who find the binary: `--help` says
// what it is and how it is used, `--version` names it. Anything else is
// refused with exit status 2, so that a mistyped option never starts a
// server that sits waiting on a terminal.
#pragma once

#include <string>

namespace qelo {

enum class CommandAction { kServe, kHelp, kVersion, kUsageError };

struct Command {
  CommandAction action = CommandAction::kServe;
  /// For kUsageError: the one-line reason, without the program name.
  std::string error;
};

/// What `argv` asks for: nothing for kServe, exactly one of --help, -h or
/// --version, anything else a usage error naming the first bad argument.
Command parse_command_line(int argc, const char* const* argv);

/// "Usage: qelo-mcp-servers [--help | --version]" and a line break.
std::string usage_text();

/// The few lines of --help: what the program is, how a client runs it, the
/// environment it reads and where the log goes.
std::string help_text();

/// "qelo-mcp-servers <version>" and a line break.
std::string version_text();

/// The one English line written to stderr when stdin is a terminal.
std::string terminal_notice();

/// The whole program: answers --help and --version, refuses bad arguments
/// (exit status 2), otherwise serves (run_server()). Returns the exit status.
int run_command_line(int argc, const char* const* argv);

}  // namespace qelo
