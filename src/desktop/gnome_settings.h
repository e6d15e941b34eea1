// GNOME's settings (GSettings), read and written in-process through GIO,
// which is opened on first use (dlopen of libgio-2.0.so.0): the server
// starts without mapping it, and a desktop without GIO only loses these
// settings. Writes go through the desktop's own backend (dconf on GNOME)
// and are flushed before a call returns, so the desktop and other readers
// see them at once. A write the backend does not take within
// kSettingsWriteTimeoutMs (a settings service that hangs), or that it
// refuses (the value read back is not the one written), fails.
//
// A schema or key that is not installed is never handed to GIO (which
// would end the process): has_key() is asked first by every access.
// Failures raise SettingsError with a short English reason ("GSettings
// key org.gnome.desktop.interface color-scheme is not writable"); the
// operations wrap it in their own words, as any other failure.
//
// Used by the tool worker only (one call at a time). GIO runs its own D-Bus
// worker thread for the dconf backend, and a write's flush waits on a
// helper thread of ours so that it can be bounded.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qelo::desktop {

/// A key that is not installed or cannot be written.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The GIO library opened on first use.
inline constexpr const char* kGioLibrary = "libgio-2.0.so.0";

/// True when `schema` is installed and has `key`; false also when GIO
/// cannot be loaded. Never fails.
bool gsettings_has_key(const std::string& schema, const std::string& key);

double gsettings_get_double(const std::string& schema, const std::string& key);
std::string gsettings_get_string(const std::string& schema, const std::string& key);
bool gsettings_get_bool(const std::string& schema, const std::string& key);
/// A list of strings ("as" keys such as org.gnome.shell enabled-extensions).
std::vector<std::string> gsettings_get_strv(const std::string& schema, const std::string& key);

/// Writes the key (a string also serves enum keys: "prefer-dark"), waits
/// until the backend has taken the write (at most kSettingsWriteTimeoutMs)
/// and reads it back.
void gsettings_set_bool(const std::string& schema, const std::string& key, bool value);
void gsettings_set_double(const std::string& schema, const std::string& key, double value);
void gsettings_set_uint(const std::string& schema, const std::string& key, unsigned value);
void gsettings_set_string(const std::string& schema, const std::string& key,
                          const std::string& value);

}  // namespace qelo::desktop
