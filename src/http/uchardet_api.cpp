#include "http/uchardet_api.h"

#include "http/charset.h"
#include "platform/dynamic_library.h"

namespace qelo::http {
namespace {

UchardetApi load() {
  try {
    return load_library_table<UchardetApi>("libuchardet.so.0");
  } catch (const LibraryError& e) {
    throw CharsetError(e.what());
  }
}

}  // namespace

const UchardetApi& uchardet() {
  // A load that throws leaves `api` unset, and the next call loads again.
  static const UchardetApi api = load();
  return api;
}

}  // namespace qelo::http
