#include "http/curl_api.h"

#include <cstdio>

#include "http/http_client.h"
#include "platform/dynamic_library.h"

namespace qelo::http {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

/// Opens libcurl and fills the table; throws LibraryError for every way it
/// cannot be used, which curl() turns into LibraryUnavailable.
const CurlApi& load() {
  void* h = open_library(kSoname);
  auto version_info =
      library_function<decltype(curl_version_info)>(h, kSoname, "curl_version_info");
  const curl_version_info_data* info = version_info(CURLVERSION_NOW);
  if (!info || info->version_num < kMinCurlVersion) {
    char need[32];
    std::snprintf(need, sizeof need, "%u.%u.%u", kMinCurlVersion >> 16,
                  (kMinCurlVersion >> 8) & 0xFF, kMinCurlVersion & 0xFF);
    throw LibraryError(std::string(kSoname) + " is version " +
                       (info && info->version ? info->version : "unknown") +
                       "; the server needs " + need + " or newer");
  }
  auto global_init = library_function<decltype(curl_global_init)>(h, kSoname, "curl_global_init");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw LibraryError(std::string(kSoname) + " failed to initialise");
  }
  static CurlApi api{};
#define QELO_CURL_LOAD(name) \
  api.name = library_function<decltype(::curl_##name)>(h, kSoname, "curl_" #name);
  QELO_CURL_FUNCTIONS(QELO_CURL_LOAD)
#undef QELO_CURL_LOAD
  return api;
}

}  // namespace

const CurlApi& curl() {
  static const CurlApi* loaded = nullptr;
  if (!loaded) {
    try {
      loaded = &load();
    } catch (const LibraryError& e) {
      throw LibraryUnavailable(e.what());
    }
  }
  return *loaded;
}

}  // namespace qelo::http
