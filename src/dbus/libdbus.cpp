#include "dbus/libdbus.h"

#include <string>

#include "core/tool_error.h"
#include "dbus/connection.h"
#include "platform/dynamic_library.h"

namespace qelo::dbus {
namespace {

LibDbus load() {
  try {
    return load_library_table<LibDbus>("libdbus-1.so.3");
  } catch (const LibraryError& e) {
    throw ServiceCallFailed(std::string(kFailed) + ": " + e.what());
  }
}

}  // namespace

const LibDbus& libdbus() {
  // A load that throws leaves `api` unset, and the next call loads again.
  static const LibDbus api = load();
  return api;
}

}  // namespace qelo::dbus
