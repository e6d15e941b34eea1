/*
 * Gives the file tools one shared logger, built on first use.
 */
#include "file_tools/operations.h"

namespace qelo {

const Logger& file_log() {
  static const Logger log("system_tools.file_operation");
  return log;
}

}  // namespace qelo
