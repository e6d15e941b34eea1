// The pure rules of the appearance operations: the font-size table, the
// wallpaper list and its cycling, and the decoding of a wallpaper argument
// into a local path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.h"

namespace qelo {

/// One row of the font-size table: the size the user speaks of and the
/// point size the appearance service holds (three quarters of it).
struct FontSizeRow {
  int size;
  double points;
};

/// The eight rows, in table order (no 17, no 19).
extern const FontSizeRow kFontSizeRows[8];

/// The table's sizes as the failure message lists them.
extern const char kFontSizesText[];  // "[11, 12, 13, 14, 15, 16, 18, 20]"

/// The point size for `size` when it equals a size of the table (16.0
/// counts as 16); nothing otherwise.
std::optional<double> point_size_for(double size);

/// The size whose point size lies nearest to `points`; of two rows equally
/// near, the earlier (smaller) one. Below the table gives 11, above it 20.
int nearest_font_size(double points);

/// Percent-decoding and nothing more: each %XX (two hex digits) is one
/// byte, the bytes are read as UTF-8 with U+FFFD for invalid sequences, a
/// "%" without two hex digits after it stays, "+" stays "+".
std::string percent_decode(std::string_view text);

/// The local path of a wallpaper argument: a value beginning with "/" as it
/// is, any other value percent-decoded (no scheme is removed).
std::string wallpaper_local_path(const std::string& file_url);

/// The file URI of the local path `path` ("file:///a%20b.png"): percent-
/// escaped but for the unreserved bytes, "/" and the sub-delimiters.
std::string file_uri(const std::string& path);

/// The local path of a file URI (percent-decoded bytes); any other text
/// as it is.
std::string path_of_uri(const std::string& uri);

/// The wallpaper identifiers of a parsed "List" reply: the "Id" members of
/// the elements that are objects with one, in list order (a non-text Id in
/// its compact JSON form). A value that is not a list has none.
std::vector<std::string> wallpaper_ids(const Json& list);

/// The position of the wallpaper that follows `current` in `ids` (not
/// empty): after the first position of `current`, wrapping round; position
/// 0 when `current` is not in the list; with no current wallpaper (empty)
/// position 1, or 0 in a list of one.
size_t next_wallpaper_position(const std::vector<std::string>& ids, const std::string& current);

}  // namespace qelo
