// The desktop generation (K31, K34, K36) and the service table it selects.
//
// The version is read once per process from the distribution's version
// file, before anything else at start-up, and fixed for the process's life;
// the flags and the table follow from it. Read-only after that, so safe to
// read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelo::desktop {

/// The version file read at start-up: $QELO_VERSION_FILE when set and
/// non-empty, else "/etc/tarvik-version".
std::string version_file_path();

/// The version found in `text` by the version-line rule: the first line that
/// begins with "Version=", the piece between its first "=" and the next "="
/// (or the line's end), trimmed; "36" when no line begins so.
std::string parse_version_text(std::string_view text);

/// The version of `text`'s first "Version=" line as parse_version_text
/// reads it; nullopt when no line begins so.
std::optional<std::string> named_version(std::string_view text);

/// Reads the version file; when it cannot be read, writes
/// "Failed to get system version: {e}" through the log (bare on stderr
/// before the log is set up) and answers "36".
std::string _get_system_version();

/// One service record of the table.
struct ServiceRecord {
  std::string service;    ///< bus name
  std::string path;       ///< object path
  std::string interface;  ///< interface name
};

/// The generation flags and the selected table.
struct Generation {
  std::string version;
  bool is_k31 = false;  ///< "31" is a substring of version
  bool is_k34 = false;  ///< "34" is a substring of version
  bool is_k36 = false;  ///< "36" is a substring of version
  /// This machine is a K desktop: its version file, read at start-up,
  /// names K31, K34 or K36 in a "Version=" line. There every desktop tool
  /// goes the K way, its failures included; the standard counterparts
  /// serve the machines that are not. False for make_generation().
  bool k_desktop = false;
  /// SERVICES: the 14 keys in order ("WM" ... "SHUTDOWN"); the K31 table
  /// when is_k31, else the K34 table.
  std::vector<std::pair<std::string, ServiceRecord>> services;

  /// The record of `key`, or nullptr when the table lacks it.
  const ServiceRecord* find(std::string_view key) const;
};

/// Flags and table for a version text (pure; used by tests).
Generation make_generation(std::string version);

/// The process's generation: detected on first use (start-up calls this
/// first), fixed afterwards.
const Generation& generation();

/// Replaces the process's generation (tests only).
void set_generation_for_test(Generation g);

}  // namespace qelo::desktop
