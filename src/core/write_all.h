// Writing a whole text to a file descriptor.
//
// Here in core rather than platform because the log, which core holds,
// writes with it too.
#pragma once

#include <string_view>

namespace qelo {

/// Writes all of `text` to `fd`, retrying after EINTR and short writes.
/// Returns false, with errno from the failing write(), when the descriptor
/// refuses (a closed pipe, a full disk); what came before stays written.
bool write_all(int fd, std::string_view text);

}  // namespace qelo
