// An application's entry: its freedesktop desktop entry file (a ".desktop"
// key file) as the application listing reads it: only the "[Desktop Entry]"
// group, and in it only the keys that name the application and decide
// whether it is shown. Pure over the bytes.
#pragma once

#include <string>
#include <string_view>

namespace qelo {

struct AppEntry {
  std::string name;          ///< "Name=", "" when absent
  std::string name_zh;       ///< "Name[zh_CN]=", else the name
  bool no_display = false;   ///< "NoDisplay=" is "true" in any letter case
  std::string only_show_in;  ///< "OnlyShowIn=", "" when absent
  std::string not_show_in;   ///< "NotShowIn=", "" when absent

  /// Listed when not hidden and not limited to certain desktops.
  bool listed() const { return !no_display && only_show_in.empty(); }
  /// Shown on the desktop named `desktop` ("GNOME"): not hidden, in
  /// OnlyShowIn when that is set, not in NotShowIn (";"-separated lists,
  /// names compared without case).
  bool shown_on(std::string_view desktop) const;
  /// The name, or "name;name_zh" when the Chinese name is set and differs.
  std::string display_name() const;
};

/// Reads a desktop entry file's bytes. Lines are split at "\n", "\r\n" or
/// "\r" and trimmed of white space; the group is the lines after a
/// "[Desktop Entry]" line up to the next line that begins with "["; in it a
/// line beginning with "Name=", "Name[zh_CN]=", "NoDisplay=",
/// "OnlyShowIn=" or "NotShowIn=" sets its field to the text after the first "=", later
/// lines replacing earlier ones. Throws std::runtime_error
/// "invalid UTF-8 byte 0xff at offset 12" when the bytes are not UTF-8.
AppEntry parse_app_entry(std::string_view bytes);

}  // namespace qelo
