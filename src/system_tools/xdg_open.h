// The freedesktop opener, `xdg-open`: hands an address (mailto:) or a file
// (an event's .ics) to the program the user chose for it.
#pragma once

#include <chrono>
#include <string>

#include "core/call_context.h"
#include "platform/child_process.h"

namespace qelo {

/// How long the opener may take to hand its target on.
inline constexpr std::chrono::seconds kOpenerTimeLimit{5};

/// Runs `xdg-open target`, killed after kOpenerTimeLimit; fails as
/// run_child does (a missing program: NotFound). A target that begins with
/// "-" (only a relative file path can) goes as "./target", never as an
/// option of the opener.
ChildResult run_opener(const std::string& target, CallContext& context);

/// Why the opener failed, in its own words: its standard error, else its
/// standard output (some openers write there), trimmed.
std::string opener_complaint(const ChildResult& run);

}  // namespace qelo
