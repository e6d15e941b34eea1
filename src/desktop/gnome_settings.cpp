#include "desktop/gnome_settings.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/desktop_bus.h"
#include "platform/dynamic_library.h"

// GIO's entry points, declared as GLib declares them (gboolean is int,
// gchar char, guint unsigned, gpointer void*): GLib's headers are not a
// build dependency, and the table below is typed from these declarations
// as the other libraries' tables are from their own headers. Declared
// only, never linked: the library is opened on first use.
extern "C" {
struct GMainContext;
struct GSettings;
struct GSettingsSchema;
struct GSettingsSchemaSource;
GSettingsSchemaSource* g_settings_schema_source_get_default(void);
GSettingsSchema* g_settings_schema_source_lookup(GSettingsSchemaSource* source,
                                                 const char* schema_id, int recursive);
int g_settings_schema_has_key(GSettingsSchema* schema, const char* name);
void g_settings_schema_unref(GSettingsSchema* schema);
GSettings* g_settings_new(const char* schema_id);
int g_settings_set_boolean(GSettings* settings, const char* key, int value);
int g_settings_set_double(GSettings* settings, const char* key, double value);
int g_settings_set_uint(GSettings* settings, const char* key, unsigned value);
int g_settings_set_string(GSettings* settings, const char* key, const char* value);
int g_settings_get_boolean(GSettings* settings, const char* key);
double g_settings_get_double(GSettings* settings, const char* key);
unsigned g_settings_get_uint(GSettings* settings, const char* key);
char* g_settings_get_string(GSettings* settings, const char* key);
char** g_settings_get_strv(GSettings* settings, const char* key);
void g_strfreev(char** list);
void g_settings_sync(void);
void g_object_unref(void* object);
int g_main_context_iteration(GMainContext* context, int may_block);
void g_free(void* memory);
}

namespace qelo::desktop {
namespace {

/// Every GIO function the settings code calls.
#define QELO_GIO_FUNCTIONS(X)                                 \
  X(get_default_source, g_settings_schema_source_get_default) \
  X(lookup_schema, g_settings_schema_source_lookup)           \
  X(schema_has_key, g_settings_schema_has_key)                \
  X(unref_schema, g_settings_schema_unref)                    \
  X(new_settings, g_settings_new)                             \
  X(set_boolean, g_settings_set_boolean)                      \
  X(set_double, g_settings_set_double)                        \
  X(set_uint, g_settings_set_uint)                            \
  X(set_string, g_settings_set_string)                        \
  X(get_boolean, g_settings_get_boolean)                      \
  X(get_double, g_settings_get_double)                        \
  X(get_uint, g_settings_get_uint)                            \
  X(get_string, g_settings_get_string)                        \
  X(get_strv, g_settings_get_strv)                            \
  X(free_strv, g_strfreev)                                    \
  X(sync, g_settings_sync)                                    \
  X(unref_object, g_object_unref)                             \
  X(iterate, g_main_context_iteration)                        \
  X(free, g_free)

struct Gio {
  QELO_LIBRARY_TABLE(QELO_GIO_FUNCTIONS)
};

// GIO's entry points, loaded on the first call; nullopt, and tried no
// more, when the library or an entry point is missing (a desktop without
// GIO only loses these settings).
const std::optional<Gio>& gio() {
  static const std::optional<Gio> loaded = []() -> std::optional<Gio> {
    try {
      return load_library_table<Gio>(kGioLibrary);
    } catch (const LibraryError&) {
      return std::nullopt;
    }
  }();
  return loaded;
}

std::string key_name(const std::string& schema, const std::string& key) {
  return "GSettings key " + schema + " " + key;
}

// A GSettings object for `schema`, released when it goes out of scope;
// SettingsError when the key is not there. While it lives, GIO queues
// every change the settings service reports (our own writes too) as work
// for GLib's default main loop, which nothing here runs: the release runs
// what was queued, so nothing piles up. Objects are not kept between
// calls for the same reason: the changes other programs make would pile
// up meanwhile.
std::shared_ptr<GSettings> settings_for(const std::string& schema, const std::string& key) {
  if (!gsettings_has_key(schema, key)) {
    throw SettingsError(key_name(schema, key) + " is not installed");
  }
  return std::shared_ptr<GSettings>(gio()->new_settings(schema.c_str()), [](GSettings* settings) {
    gio()->unref_object(settings);
    while (gio()->iterate(nullptr, 0)) {
    }
  });
}

// Waits until the backend has taken every write made so far, at most
// kSettingsWriteTimeoutMs. GIO's flush has no time limit of its own (it
// waits as long as the settings service's reply may take), so it runs on a
// thread of its own that is left to finish when the wait gives up.
void flush(const std::string& schema, const std::string& key) {
  struct Flush {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  };
  auto state = std::make_shared<Flush>();
  std::thread([state, sync = gio()->sync] {
    sync();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->done_changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  if (!state->done_changed.wait_for(lock, std::chrono::milliseconds(kSettingsWriteTimeoutMs),
                                    [&] { return state->done; })) {
    throw SettingsError(key_name(schema, key) + " was not taken by the settings service within " +
                        std::to_string(kSettingsWriteTimeoutMs / 1000) + " s");
  }
}

// Writes through `set`, flushes, and reads the key back through `get`: a
// backend that refused the write (its database cannot be written) drops
// it, and GIO then reads the old value again.
template <typename Value, typename Set, typename Get>
void write_key(const std::string& schema, const std::string& key, const Value& value, Set set,
               Get get) {
  auto s = settings_for(schema, key);
  if (!set(s.get(), key.c_str(), value)) {
    throw SettingsError(key_name(schema, key) + " is not writable");
  }
  flush(schema, key);
  if (!(get(s.get(), key.c_str()) == value)) {
    throw SettingsError(key_name(schema, key) + " was refused by the settings service");
  }
}

std::string string_value(GSettings* settings, const char* key) {
  char* text = gio()->get_string(settings, key);
  std::string value = text ? text : "";
  gio()->free(text);
  return value;
}

}  // namespace

bool gsettings_has_key(const std::string& schema, const std::string& key) {
  const std::optional<Gio>& g = gio();
  if (!g) return false;
  GSettingsSchemaSource* source = g->get_default_source();
  if (!source) return false;
  GSettingsSchema* found = g->lookup_schema(source, schema.c_str(), 1);
  if (!found) return false;
  const bool has = g->schema_has_key(found, key.c_str()) != 0;
  g->unref_schema(found);
  return has;
}

double gsettings_get_double(const std::string& schema, const std::string& key) {
  auto s = settings_for(schema, key);
  return gio()->get_double(s.get(), key.c_str());
}

std::string gsettings_get_string(const std::string& schema, const std::string& key) {
  auto s = settings_for(schema, key);
  return string_value(s.get(), key.c_str());
}

bool gsettings_get_bool(const std::string& schema, const std::string& key) {
  auto s = settings_for(schema, key);
  return gio()->get_boolean(s.get(), key.c_str()) != 0;
}

std::vector<std::string> gsettings_get_strv(const std::string& schema, const std::string& key) {
  auto s = settings_for(schema, key);
  char** list = gio()->get_strv(s.get(), key.c_str());
  std::vector<std::string> values;
  for (char** item = list; item && *item; ++item) values.emplace_back(*item);
  gio()->free_strv(list);
  return values;
}

void gsettings_set_bool(const std::string& schema, const std::string& key, bool value) {
  write_key(
      schema, key, value,
      [](GSettings* s, const char* k, bool v) { return gio()->set_boolean(s, k, v ? 1 : 0) != 0; },
      [](GSettings* s, const char* k) { return gio()->get_boolean(s, k) != 0; });
}

void gsettings_set_double(const std::string& schema, const std::string& key, double value) {
  write_key(
      schema, key, value,
      [](GSettings* s, const char* k, double v) { return gio()->set_double(s, k, v) != 0; },
      [](GSettings* s, const char* k) { return gio()->get_double(s, k); });
}

void gsettings_set_uint(const std::string& schema, const std::string& key, unsigned value) {
  write_key(
      schema, key, value,
      [](GSettings* s, const char* k, unsigned v) { return gio()->set_uint(s, k, v) != 0; },
      [](GSettings* s, const char* k) { return gio()->get_uint(s, k); });
}

void gsettings_set_string(const std::string& schema, const std::string& key,
                          const std::string& value) {
  write_key(
      schema, key, value,
      [](GSettings* s, const char* k, const std::string& v) {
        return gio()->set_string(s, k, v.c_str()) != 0;
      },
      string_value);
}

}  // namespace qelo::desktop
