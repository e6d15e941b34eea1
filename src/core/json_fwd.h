// The JSON value type by name only, for headers that pass values through
// their declarations: nlohmann's forward declarations instead of the whole
// library. Files that build, read or write values include core/json_text.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qelo {

using Json = nlohmann::ordered_json;

}  // namespace qelo
