#include "dbus/libdbus.h"

#include <atomic>
#include <mutex>
#include <string>

#include "core/tool_error.h"
#include "dbus/connection.h"
#include "platform/dynamic_library.h"

namespace qelo::dbus {
namespace {

constexpr const char* kSoname = "libdbus-1.so.3";

LibDbus load() {
  LibDbus api{};
  try {
    void* h = open_library(kSoname);
#define QELO_LIBDBUS_LOAD(name) \
  api.name = library_function<decltype(::dbus_##name)>(h, kSoname, "dbus_" #name);
    QELO_LIBDBUS_FUNCTIONS(QELO_LIBDBUS_LOAD)
#undef QELO_LIBDBUS_LOAD
  } catch (const LibraryError& e) {
    throw ServiceCallFailed(std::string(kFailed) + ": " + e.what());
  }
  return api;
}

}  // namespace

const LibDbus& libdbus() {
  static std::atomic<const LibDbus*> ready{nullptr};
  if (const LibDbus* api = ready.load(std::memory_order_acquire)) return *api;
  static std::mutex mutex;
  static LibDbus api;
  std::lock_guard lock(mutex);
  if (!ready.load(std::memory_order_relaxed)) {
    api = load();
    ready.store(&api, std::memory_order_release);
  }
  return api;
}

}  // namespace qelo::dbus
