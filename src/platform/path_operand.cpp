/*
 * Puts "./" before a path starting with "-", so programs take it as an operand.
 */
#include "platform/path_operand.h"

namespace qelo {

std::string path_operand(const std::string& path) {
  return path.starts_with('-') ? "./" + path : path;
}

}  // namespace qelo
