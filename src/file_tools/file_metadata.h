// The pieces of get_file_metadata that stand on their own: reading the
// path list, the time text and the type class.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qelo {

/// The paths of a file list one at a time, without copies: the list is
/// split at every "\n" (only there), each piece trimmed of white space in
/// the Unicode sense (blanks, tabs, "\r", no-break and ideographic spaces,
/// ...), empty pieces skipped, order and repeats kept. Sets `path` to the
/// next one from `pos` on and moves `pos` past its line. Returns false
/// when no path is left.
bool next_path(std::string_view text, size_t& pos, std::string_view& path);

/// `t` as local time in the extended ISO 8601 form "2025-03-01T09:15:02",
/// followed by "." and six digits when the microseconds are not zero. The
/// nanoseconds are rounded to microseconds half to even, which may carry
/// into the next second. Throws std::out_of_range when the year falls
/// outside 1 to 9999.
std::string local_time_text(const struct timespec& t);

/// The type class of `filepath` by its extension (path_extension): "image",
/// "audio", "video", "app", "document", "code" or "other".
const char* determine_file_type(std::string_view filepath);

}  // namespace qelo
