/*
 * Turns a desktop entry file's bytes into an AppEntry: the whole input is first checked as UTF-8,
 * then each line is scanned for the known keys inside the "[Desktop Entry]" group, and shown_on
 * splits the ";"-separated desktop lists.
 */
#include "system_tools/app_entry.h"

#include <cstdio>
#include <stdexcept>

#include "core/ascii.h"
#include "core/unicode_space.h"
#include "core/utf8.h"

namespace qelo {
namespace {

void check_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t at = i;
    // The loop has no increment of its own: decode_utf8 moves `i` on, and `at` holds where the bad
    // sequence began for the message.
    if (decode_utf8(bytes, i) < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "invalid UTF-8 byte 0x%02x at offset %zu",
                    static_cast<unsigned char>(bytes[at]), at);
      throw std::runtime_error(text);
    }
  }
}

/// Sets `field` when `line` begins with `key`: the text after the first "=".
bool take(std::string_view line, std::string_view key, std::string& field) {
  if (line.substr(0, key.size()) != key) return false;
  // Each key ends in "=", so the first "=" is the key's own and the value keeps later ones:
  // "Name=a=b" gives "a=b".
  field.assign(line.substr(line.find('=') + 1));
  return true;
}

}  // namespace

std::string AppEntry::display_name() const {
  if (!name_zh.empty() && name_zh != name) return name + ";" + name_zh;
  return name;
}

AppEntry parse_app_entry(std::string_view bytes) {
  check_utf8(bytes);
  AppEntry entry;
  bool zh_read = false;
  bool in_group = false;
  std::string no_display;
  // `pos <= size` lets a last line without a newline be read; a "\r\n" is skipped as one break,
  // any other break as one byte, so a lone "\r" ends a line too.
  for (size_t pos = 0; pos <= bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = trim_unicode_space(bytes.substr(pos, end - pos));
    pos = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);

    if (line == "[Desktop Entry]") {
      in_group = true;
    } else if (!line.empty() && line.front() == '[') {
      in_group = false;
    } else if (in_group) {
      if (take(line, "Name[zh_CN]=", entry.name_zh)) {
        zh_read = true;
      } else if (!take(line, "Name=", entry.name) && !take(line, "NoDisplay=", no_display)) {
        if (!take(line, "OnlyShowIn=", entry.only_show_in)) {
          take(line, "NotShowIn=", entry.not_show_in);
        }
      }
    }
  }
  // Only a missing Name[zh_CN] takes the name; an empty one stays empty, which display_name also
  // shows as the name alone.
  if (!zh_read) entry.name_zh = entry.name;
  entry.no_display = iequals(no_display, "true");
  return entry;
}

namespace {

// True when the ";"-separated `list` holds `desktop`.
bool list_holds(std::string_view list, std::string_view desktop) {
  while (!list.empty()) {
    size_t semicolon = list.find(';');
    // Each piece is trimmed and compared without case; a trailing ";" leaves nothing, so no empty
    // name is tried.
    if (iequals(trim_unicode_space(list.substr(0, semicolon)), desktop)) return true;
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return false;
}

}  // namespace

bool AppEntry::shown_on(std::string_view desktop) const {
  if (no_display) return false;
  // An empty OnlyShowIn sets no limit; NotShowIn is checked after it, so a desktop in both lists
  // is not shown.
  if (!only_show_in.empty() && !list_holds(only_show_in, desktop)) return false;
  return !list_holds(not_show_in, desktop);
}

}  // namespace qelo
