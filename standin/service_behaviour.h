// How the stand-in services answer: each member of each role (see
// service_contract.h) as a function of the desktop state.
//
// Arguments arrive as plain JSON values in message order, already checked
// against the member's input signature; results leave as a JSON array of
// the output values, to be written with the member's output signature.
// A refusal is a dbus::MethodError carrying the D-Bus error name and text
// that the caller receives (InvalidArgs for an unknown monitor, adapter,
// device or mode, or a value out of range).
#pragma once

#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "dbus/connection.h"
#include "desktop_state.h"

namespace qelo::standin {

/// Answers `member` of `role` with `args` (a JSON array); returns the output
/// values as a JSON array. UnknownMethod for a member the role lacks.
Json call_method(DesktopState& state, std::string_view role, std::string_view member,
                 const Json& args);

/// The value of property `name` of `role`.
Json get_property(const DesktopState& state, std::string_view role, std::string_view name);

/// Writes property `name` of `role`, read-only ones included (the control
/// interface sets those; the bus side checks `writable` for callers).
void put_property(DesktopState& state, std::string_view role, std::string_view name,
                  const Json& value);

}  // namespace qelo::standin
