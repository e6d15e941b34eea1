// The log of the search and fetch services.
#pragma once

#include "core/log.h"

namespace qelo {

/// The component "web_service.services".
const Logger& services_log();

}  // namespace qelo
