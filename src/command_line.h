// The program's command line.
//
// An MCP client starts the server without arguments, and then it serves at
// once. Two options are for people who find the binary: `--help` says what
// it is and how it is used, `--version` names it. Two more narrow what the
// tools may reach, for remote or careful use, each also an environment
// setting: `--allow-folder DIR` (repeatable; QELO_ALLOW_FOLDERS, folders
// separated by ":") fences every path a tool takes into the folders given
// (platform/path_fence.h), and `--no-local-network` (QELO_NO_LOCAL_NETWORK=1)
// keeps the web tools off loopback and private addresses
// (http/local_address.h). Anything else is refused with exit status 2, so
// that a mistyped option never starts a server that sits waiting on a
// terminal.
#pragma once

#include <string>
#include <vector>

namespace qelo {

enum class CommandAction { kServe, kHelp, kVersion, kUsageError };

struct Command {
  CommandAction action = CommandAction::kServe;
  /// For kUsageError: the one-line reason, without the program name.
  std::string error;
  /// For kServe: the folders of --allow-folder (DIR or =DIR), in order.
  std::vector<std::string> allowed_folders;
  /// For kServe: --no-local-network was given.
  bool no_local_network = false;
};

/// What `argv` asks for: kServe with any number of --allow-folder DIR and
/// --no-local-network; exactly one of --help, -h or --version alone;
/// anything else a usage error naming the first bad argument (an empty or
/// missing DIR too).
Command parse_command_line(int argc, const char* const* argv);

/// The fenced folders of QELO_ALLOW_FOLDERS (separated by ":", empty ones
/// skipped) followed by those of `command`.
std::vector<std::string> allowed_folders(const Command& command);

/// True when `command` or QELO_NO_LOCAL_NETWORK (any value but "" and "0")
/// asks to keep off the local network.
bool local_network_refused_by(const Command& command);

/// The usage line and a line break.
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
