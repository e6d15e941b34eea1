// Paths handed to programs as operands, for the programs that take no "--"
// to end their options (xdg-open reads every argument that begins with "-"
// as an option and refuses it).
#pragma once

#include <string>

namespace qelo {

/// `path` written so that no program reads it as an option: "./" in front
/// of a path that begins with "-" ("-x" -> "./-x", "--help" -> "./--help"),
/// which names the same file; any other path, "" included, as it is. Only
/// the first character matters: a later component that begins with "-"
/// ("a/-x", "/tmp/-x") already follows a character that is not "-".
std::string path_operand(const std::string& path);

}  // namespace qelo
