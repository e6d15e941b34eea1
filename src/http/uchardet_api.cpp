#include "http/uchardet_api.h"

#include "http/charset.h"
#include "platform/dynamic_library.h"

namespace qelo::http {
namespace {

constexpr const char* kSoname = "libuchardet.so.0";

UchardetApi load() {
  UchardetApi api{};
  try {
    void* h = open_library(kSoname);
#define QELO_UCHARDET_LOAD(name) api.name = library_function<decltype(::name)>(h, kSoname, #name);
    QELO_UCHARDET_FUNCTIONS(QELO_UCHARDET_LOAD)
#undef QELO_UCHARDET_LOAD
  } catch (const LibraryError& e) {
    throw CharsetError(e.what());
  }
  return api;
}

}  // namespace

const UchardetApi& uchardet() {
  static const UchardetApi api = load();  // a load that throws is tried again next call
  return api;
}

}  // namespace qelo::http
