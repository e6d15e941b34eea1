/*
 * Implements the pure appearance rules: lookups in the eight-row font-size table, percent decoding
 * of wallpaper arguments into UTF-8 text, conversion between local paths and file URIs, and
 * extraction and cycling of wallpaper identifiers. The functions share no state beyond the
 * constant tables.
 */
#include "system_tools/appearance_rules.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/percent_escapes.h"
#include "core/utf8.h"

namespace qelo {

// Each row's points are its size times 0.75 (18 gives 13.5); rows rise in order, which is what
// makes nearest_font_size break ties toward the smaller size.
const FontSizeRow kFontSizeRows[8] = {{11, 8.25},  {12, 9.0},  {13, 9.75}, {14, 10.5},
                                      {15, 11.25}, {16, 12.0}, {18, 13.5}, {20, 15.0}};

const char kFontSizesText[] = "[11, 12, 13, 14, 15, 16, 18, 20]";

std::optional<double> point_size_for(double size) {
  for (const FontSizeRow& row : kFontSizeRows) {
    // Exact double equality: 16.0 matches, 16.5 does not.
    if (row.size == size) return row.points;
  }
  return std::nullopt;
}

int nearest_font_size(double points) {
  const FontSizeRow* best = &kFontSizeRows[0];
  for (const FontSizeRow& row : kFontSizeRows) {
    // The strict < keeps the earlier row on a tie: 12.75 is 0.75 from both 12.0 and 13.5, so 16 is
    // kept.
    if (std::fabs(row.points - points) < std::fabs(best->points - points)) best = &row;
  }
  return best->size;
}

std::string percent_decode(std::string_view text) {
  const std::string bytes = percent_decoded_bytes(text);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    // decode_utf8 advances i itself; a negative result marks an invalid sequence, which is written
    // as U+FFFD.
    long c = decode_utf8(bytes, i);
    append_utf8(out, c < 0 ? 0xFFFD : static_cast<char32_t>(c));
  }
  return out;
}

namespace {

constexpr std::string_view kFileScheme = "file://";
/// What a path keeps unescaped in a file URI besides the unreserved bytes.
constexpr std::string_view kUriPathKept = "/!$&'()*+,;=:@";

}  // namespace

std::string file_uri(const std::string& path) {
  return std::string(kFileScheme) + percent_encoded(path, kUriPathKept);
}

std::string path_of_uri(const std::string& uri) {
  if (!uri.starts_with(kFileScheme)) return uri;
  // Returns raw decoded bytes with no UTF-8 repair, unlike percent_decode.
  return percent_decoded_bytes(std::string_view(uri).substr(kFileScheme.size()));
}

std::string wallpaper_local_path(const std::string& file_url) {
  // An absolute path is kept verbatim so that a literal "%20" in a real file name survives; any
  // other value is decoded once.
  if (!file_url.empty() && file_url.front() == '/') return file_url;
  return percent_decode(file_url);
}

std::vector<std::string> wallpaper_ids(const Json& list) {
  std::vector<std::string> ids;
  if (!list.is_array()) return ids;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    auto id = element.find("Id");
    if (id == element.end()) continue;
    // A non-text Id is kept in its compact JSON form so it still has a text to compare with the
    // current background.
    ids.push_back(id->is_string() ? id->get<std::string>() : to_json_text(*id));
  }
  return ids;
}

size_t next_wallpaper_position(const std::vector<std::string>& ids, const std::string& current) {
  size_t position = 0;
  if (!current.empty()) {
    auto it = std::find(ids.begin(), ids.end(), current);
    if (it == ids.end()) return 0;
    position = static_cast<size_t>(it - ids.begin());
  }
  // ids must not be empty, since the modulo divides by its size. With three ids, "c" at 2 gives 3
  // % 3 = 0, and an empty current gives 1.
  return (position + 1) % ids.size();
}

}  // namespace qelo
