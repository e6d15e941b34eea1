#include "desktop/gnome_settings.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/desktop_bus.h"

#include "platform/dynamic_library.h"

namespace qelo::desktop {
namespace {

// The GIO entry points used, declared here (GLib's headers are not a
// build dependency): opaque pointers, gboolean as int.
using GetDefaultSource = void*();
using LookupSchema = void*(void* source, const char* id, int recursive);
using SchemaHasKey = int(void* schema, const char* key);
using UnrefSchema = void(void* schema);
using NewSettings = void*(const char* schema);
using SetBoolean = int(void* settings, const char* key, int value);
using SetDouble = int(void* settings, const char* key, double value);
using SetUint = int(void* settings, const char* key, unsigned value);
using SetString = int(void* settings, const char* key, const char* value);
using GetBoolean = int(void* settings, const char* key);
using GetDouble = double(void* settings, const char* key);
using GetUint = unsigned(void* settings, const char* key);
using GetString = char*(void* settings, const char* key);
using Sync = void();
using UnrefObject = void(void* object);
using Iterate = int(void* context, int may_block);
using Free = void(void* memory);

struct Gio {
  GetDefaultSource* get_default_source;
  LookupSchema* lookup_schema;
  SchemaHasKey* schema_has_key;
  UnrefSchema* unref_schema;
  NewSettings* new_settings;
  SetBoolean* set_boolean;
  SetDouble* set_double;
  SetUint* set_uint;
  SetString* set_string;
  GetBoolean* get_boolean;
  GetDouble* get_double;
  GetUint* get_uint;
  GetString* get_string;
  Sync* sync;
  UnrefObject* unref_object;
  Iterate* iterate;
  Free* free;
};

// GIO's entry points, loaded on the first call; nullopt (and tried no
// more) when the library or an entry point is missing.
const std::optional<Gio>& gio() {
  static const std::optional<Gio> loaded = []() -> std::optional<Gio> {
    try {
      void* h = open_library(kGioLibrary);
      auto f = [h](const char* name) { return library_symbol(h, kGioLibrary, name); };
      return Gio{
          reinterpret_cast<GetDefaultSource*>(f("g_settings_schema_source_get_default")),
          reinterpret_cast<LookupSchema*>(f("g_settings_schema_source_lookup")),
          reinterpret_cast<SchemaHasKey*>(f("g_settings_schema_has_key")),
          reinterpret_cast<UnrefSchema*>(f("g_settings_schema_unref")),
          reinterpret_cast<NewSettings*>(f("g_settings_new")),
          reinterpret_cast<SetBoolean*>(f("g_settings_set_boolean")),
          reinterpret_cast<SetDouble*>(f("g_settings_set_double")),
          reinterpret_cast<SetUint*>(f("g_settings_set_uint")),
          reinterpret_cast<SetString*>(f("g_settings_set_string")),
          reinterpret_cast<GetBoolean*>(f("g_settings_get_boolean")),
          reinterpret_cast<GetDouble*>(f("g_settings_get_double")),
          reinterpret_cast<GetUint*>(f("g_settings_get_uint")),
          reinterpret_cast<GetString*>(f("g_settings_get_string")),
          reinterpret_cast<Sync*>(f("g_settings_sync")),
          reinterpret_cast<UnrefObject*>(f("g_object_unref")),
          reinterpret_cast<Iterate*>(f("g_main_context_iteration")),
          reinterpret_cast<Free*>(f("g_free")),
      };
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
std::shared_ptr<void> settings_for(const std::string& schema, const std::string& key) {
  if (!gsettings_has_key(schema, key)) {
    throw SettingsError(key_name(schema, key) + " is not installed");
  }
  return std::shared_ptr<void>(gio()->new_settings(schema.c_str()), [](void* settings) {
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

std::string string_value(void* settings, const char* key) {
  char* text = gio()->get_string(settings, key);
  std::string value = text ? text : "";
  gio()->free(text);
  return value;
}

}  // namespace

bool gsettings_has_key(const std::string& schema, const std::string& key) {
  const std::optional<Gio>& g = gio();
  if (!g) return false;
  void* source = g->get_default_source();
  if (!source) return false;
  void* found = g->lookup_schema(source, schema.c_str(), 1);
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

void gsettings_set_bool(const std::string& schema, const std::string& key, bool value) {
  write_key(
      schema, key, value,
      [](void* s, const char* k, bool v) { return gio()->set_boolean(s, k, v ? 1 : 0) != 0; },
      [](void* s, const char* k) { return gio()->get_boolean(s, k) != 0; });
}

void gsettings_set_double(const std::string& schema, const std::string& key, double value) {
  write_key(
      schema, key, value,
      [](void* s, const char* k, double v) { return gio()->set_double(s, k, v) != 0; },
      [](void* s, const char* k) { return gio()->get_double(s, k); });
}

void gsettings_set_uint(const std::string& schema, const std::string& key, unsigned value) {
  write_key(
      schema, key, value,
      [](void* s, const char* k, unsigned v) { return gio()->set_uint(s, k, v) != 0; },
      [](void* s, const char* k) { return gio()->get_uint(s, k); });
}

void gsettings_set_string(const std::string& schema, const std::string& key,
                          const std::string& value) {
  write_key(
      schema, key, value,
      [](void* s, const char* k, const std::string& v) {
        return gio()->set_string(s, k, v.c_str()) != 0;
      },
      string_value);
}

}  // namespace qelo::desktop
