#include "web_tools/web_log.h"

namespace qelo {

const Logger& services_log() {
  static const Logger logger("web_service.services");
  return logger;
}

}  // namespace qelo
