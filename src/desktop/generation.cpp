/*
 * Turns the distribution's version text into a desktop generation and the D-Bus service table it
 * selects. read_version_file reads a bounded head of the file and rejects bytes that are not
 * UTF-8, named_version picks the first "Version=" line, and make_generation derives substring
 * flags and copies the six shared entries followed by one of two eight-entry tables. generation()
 * runs this once and caches the result in g_generation, which set_generation_for_test may replace.
 * A read or decode failure is logged and leads to the default version.
 */
#include "desktop/generation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/log.h"
#include "core/unicode_space.h"
#include "core/utf8.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo::desktop {
namespace {

// Used when QELO_VERSION_FILE is unset or empty; see version_file_path.
const char* kDefaultVersionFile = "/etc/tarvik-version";
// Answered when no version is named or the file cannot be read; make_generation sees it as setting
// only is_k36, so it selects the K34 table.
const char* kDefaultVersion = "36";
/// Only the head of the version file is read; a version line further in is
/// not looked for (the file holds a few short lines).
constexpr size_t kMaxVersionFileBytes = 1 << 20;

using Table = std::vector<std::pair<std::string, ServiceRecord>>;

// make_generation copies these six entries first, so they lead every table ahead of the
// generation-specific eight.
const Table& common_services() {
  static const Table table = {
      {"WM", {"com.tarvik.wm", "/com/tarvik/wm", "com.tarvik.wm"}},
      {"CALENDAR", {"com.tarvik.Calendar", "/", "com.tarvik.ExportedInterface"}},
      {"BLUETOOTH",
       {"com.tarvik.daemon.Bluetooth", "/com/tarvik/daemon/Bluetooth",
        "com.tarvik.daemon.Bluetooth"}},
      {"NETWORK",
       {"com.tarvik.daemon.Network", "/com/tarvik/daemon/Network", "com.tarvik.daemon.Network"}},
      {"POWER", {"com.tarvik.system.Power", "/com/tarvik/system/Power", "com.tarvik.system.Power"}},
      {"MUSIC",
       {"org.mpris.MediaPlayer2.TarvikMusic", "/org/mpris/MediaPlayer2",
        "org.mpris.MediaPlayer2.Player"}},
  };
  return table;
}

// Chosen only when is_k31 is set. Its keys match k34_services one for one, so both choices give
// the same fourteen keys in the same order.
const Table& k31_services() {
  static const Table table = {
      {"DOCK",
       {"com.tarvik.wex.daemon.Dock", "/com/tarvik/wex/daemon/Dock", "com.tarvik.wex.daemon.Dock"}},
      {"APPEARANCE",
       {"com.tarvik.daemon.Appearance", "/com/tarvik/daemon/Appearance",
        "com.tarvik.daemon.Appearance"}},
      {"DISPLAY",
       {"com.tarvik.daemon.Display", "/com/tarvik/daemon/Display", "com.tarvik.daemon.Display"}},
      {"NOTIFICATION",
       {"com.tarvik.wex.Notification", "/com/tarvik/wex/Notification",
        "com.tarvik.wex.Notification"}},
      {"START_MANAGER",
       {"com.tarvik.SessionManager", "/com/tarvik/StartManager", "com.tarvik.StartManager"}},
      {"MIME", {"com.tarvik.daemon.Mime", "/com/tarvik/daemon/Mime", "com.tarvik.daemon.Mime"}},
      {"CTR_CENTER",
       {"com.tarvik.wex.ControlCenter", "/com/tarvik/wex/ControlCenter",
        "com.tarvik.wex.ControlCenter"}},
      {"SHUTDOWN",
       {"com.tarvik.wex.shutdownFront", "/com/tarvik/wex/shutdownFront",
        "com.tarvik.wex.shutdownFront"}},
  };
  return table;
}

// Chosen whenever is_k31 is false, including for the default, empty or unrecognised versions.
const Table& k34_services() {
  static const Table table = {
      {"DOCK", {"org.tarvik.wex.Dock1", "/org/tarvik/wex/Dock1", "org.tarvik.wex.daemon.Dock1"}},
      {"APPEARANCE",
       {"org.tarvik.wex.Appearance1", "/org/tarvik/wex/Appearance1", "org.tarvik.wex.Appearance1"}},
      {"DISPLAY",
       {"org.tarvik.wex.Display1", "/org/tarvik/wex/Display1", "org.tarvik.wex.Display1"}},
      {"NOTIFICATION",
       {"org.tarvik.wex.Notification1", "/org/tarvik/wex/Notification1",
        "org.tarvik.wex.Notification1"}},
      {"START_MANAGER",
       {"org.vantile.ApplicationManager1", "/org/vantile/ApplicationManager1",
        "org.vantile.ApplicationManager1.Application"}},
      {"MIME", {"org.tarvik.wex.Mime1", "/org/tarvik/wex/Mime1", "org.tarvik.wex.Mime1"}},
      {"CTR_CENTER",
       {"org.tarvik.wex.ControlCenter1", "/org/tarvik/wex/ControlCenter1",
        "org.tarvik.wex.ControlCenter1"}},
      {"SHUTDOWN",
       {"org.tarvik.wex.ShutdownFront1", "/org/tarvik/wex/ShutdownFront1",
        "org.tarvik.wex.ShutdownFront1"}},
  };
  return table;
}

// The head of the file at `path`, at most kMaxVersionFileBytes; raises the
// errno form ("[Errno 2] No such file or directory: 'path'") on failure and
// refuses text that is not UTF-8.
std::string read_version_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) raise_errno(errno, path);
  std::string text;
  char buffer[4096];
  // The loop stops once the bound is reached, so the last read may leave text slightly past it
  // until the resize below.
  while (text.size() < kMaxVersionFileBytes) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried, not reported.
      if (errno == EINTR) continue;
      raise_errno(errno, path);
    }
    // End of file.
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  // Text is cut back to exactly the bound, and cut tells the decode loop that its last bytes may
  // be a sequence split by that cut.
  bool cut = text.size() >= kMaxVersionFileBytes;
  if (cut) text.resize(kMaxVersionFileBytes);
  // i advances only through decode_utf8, and a negative result marks the sequence that starts at
  // `at` as invalid.
  for (size_t i = 0; i < text.size();) {
    size_t at = i;
    // A sequence cut by the size bound is no decoding failure.
    if (decode_utf8(text, i) < 0 && !(cut && text.size() - at < 4)) {
      // The reported offset is where the bad sequence starts: in "Version=3\xff1" that is byte 9,
      // right after the nine bytes of "Version=3".
      throw OperationFailed("invalid UTF-8 at byte " + std::to_string(at) + " of '" + path + "'");
    }
  }
  return text;
}

// Empty until generation() first runs or a test sets it.
std::optional<Generation> g_generation;

}  // namespace

std::string version_file_path() {
  const char* path = std::getenv("QELO_VERSION_FILE");
  // An empty value counts as unset.
  return path && *path ? path : kDefaultVersionFile;
}

std::optional<std::string> named_version(std::string_view text) {
  // Lines end at "\n", "\r\n" or "\r", as text files are read.
  size_t pos = 0;
  // Example: in "Other=1\rVersion=31\rX=2" the first line ends at the first \r, pos moves one byte
  // past it, and the second line yields "31".
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The match is exact and case-sensitive at the start of the line, so " Version=31",
    // "version=31" and "Version = 31" name nothing.
    if (line.substr(0, 8) == "Version=") {
      std::string_view piece = line.substr(8);
      // Everything from a second '=' on is dropped: "Version=31=x" gives "31", and "Version==31"
      // gives the empty string, which still counts as a named version.
      piece = piece.substr(0, piece.find('='));
      return std::string(trim_unicode_space(piece));
    }
    // A "\r\n" pair is skipped as one ending. On the last line end equals text.size(), so pos
    // moves past the end and the loop stops.
    pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  // Reached only when no line starts with "Version="; an empty text arrives here at once.
  return std::nullopt;
}

std::string parse_version_text(std::string_view text) {
  return named_version(text).value_or(kDefaultVersion);
}

namespace {

/// The version file's version, nullopt (logged) when it cannot be read or
/// names none.
std::optional<std::string> system_version_named() {
  // Open, read and decode failures are all caught below, so callers see only nullopt.
  try {
    return named_version(read_version_file(version_file_path()));
  } catch (const std::exception& e) {
    Logger("dbus_service.services").error(std::string("Failed to get system version: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

// A logged failure and a file that names no version both give the default.
std::string _get_system_version() { return system_version_named().value_or(kDefaultVersion); }

// Linear scan in table order; the first entry with the key wins.
const ServiceRecord* Generation::find(std::string_view key) const {
  for (const auto& [name, record] : services) {
    if (name == key) return &record;
  }
  return nullptr;
}

Generation make_generation(std::string version) {
  Generation g;
  // The three flags are independent substring tests, not a parse: "31.34" sets both is_k31 and
  // is_k34, and "1.0" sets none.
  g.is_k31 = version.find("31") != std::string::npos;
  g.is_k34 = version.find("34") != std::string::npos;
  g.is_k36 = version.find("36") != std::string::npos;
  g.version = std::move(version);
  g.services = common_services();
  // is_k31 takes precedence, so "31.34" gets the K31 table; every other version gets the K34
  // table.
  const Table& rest = g.is_k31 ? k31_services() : k34_services();
  g.services.insert(g.services.end(), rest.begin(), rest.end());
  return g;
}

const Generation& generation() {
  // Detection runs only on the first call; later calls return the cached value unchanged.
  if (!g_generation) {
    std::optional<std::string> named = system_version_named();
    g_generation = make_generation(named.value_or(kDefaultVersion));
    // Needs both a named version and a flag. An unreadable file, or one without a "Version=" line,
    // leaves this false even though the default sets is_k36.
    g_generation->k_desktop =
        named && (g_generation->is_k31 || g_generation->is_k34 || g_generation->is_k36);
  }
  return *g_generation;
}

// Replaces any cached generation, so later generation() calls skip detection.
void set_generation_for_test(Generation g) { g_generation = std::move(g); }

}  // namespace qelo::desktop
