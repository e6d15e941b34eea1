// Starting a child program that runs on by itself.
//
// The child is started through a double fork: the middle process exits at
// once and is reaped here, so the program is adopted by init (or the
// nearest subreaper) and never lingers as a defunct child of the server.
// Whether the program could be executed is reported back over a
// close-on-exec pipe, so a missing or non-executable program is a failure
// of the call, not a silent exit of the child.
#pragma once

#include <string>
#include <vector>

namespace qelo {

/// The server's own environment as "NAME=value" entries, in order.
std::vector<std::string> current_environment();

/// The value of `name` among the "NAME=value" entries of `env`, or null
/// when absent (an empty value is ""). Points into `env`.
const char* find_variable(const std::vector<std::string>& env, const std::string& name);

/// True when `env` has an entry for `name` (an empty value counts).
bool has_variable(const std::vector<std::string>& env, const std::string& name);

/// Starts `argv` (no shell) detached from the server and returns without
/// waiting for it. argv[0] is looked up in the PATH of `env` (as execvp
/// does; a name holding "/" is used as is). The program runs with exactly
/// `env`, as leader of a new session and process group, with standard
/// input, output and error on /dev/null, no other inherited descriptors,
/// default signal dispositions and an empty signal mask.
/// Raises a ToolError in the errno form: a program not found on the search
/// path or not executable names argv[0] ("[Errno 2] No such file or
/// directory: 'xdg-open'"); a failure to create a process names nothing.
void spawn_detached(const std::vector<std::string>& argv, const std::vector<std::string>& env);

}  // namespace qelo
