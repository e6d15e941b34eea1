// The stand-in desktop's state at a glance, for a person: one aligned
// table of what the desktop would show (monitors, theme, radios, power
// mode, player, ...) made from the control interface's State() report and
// the wex-* stand-ins' state files. Pure but for reading those files.
#pragma once

#include <string>

#include "core/json_fwd.h"

namespace qelo::standin {

/// The table for `report` (the JSON of State()); the wex-dconfig and
/// wex-am state is read from the report's "standin_dir" when it has one.
std::string status_table(const Json& report);

}  // namespace qelo::standin
