#include "http/curl_api.h"

#include <cstdio>

#include "http/http_client.h"
#include "platform/dynamic_library.h"

namespace qelo::http {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

/// Opens libcurl, checks its version, initialises it and fills the table;
/// throws LibraryError for every way it cannot be used. The version comes
/// first, so that a libcurl too old to have an entry point says so.
CurlApi load() {
  DynamicLibrary library(kSoname);
  auto version_info = library.function<decltype(::curl_version_info)>("curl_version_info");
  const curl_version_info_data* info = version_info(CURLVERSION_NOW);
  if (!info || info->version_num < kMinCurlVersion) {
    char need[32];
    std::snprintf(need, sizeof need, "%u.%u.%u", kMinCurlVersion >> 16,
                  (kMinCurlVersion >> 8) & 0xFF, kMinCurlVersion & 0xFF);
    throw LibraryError(std::string(kSoname) + " is version " +
                       (info && info->version ? info->version : "unknown") + "; the server needs " +
                       need + " or newer");
  }
  auto global_init = library.function<decltype(::curl_global_init)>("curl_global_init");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw LibraryError(std::string(kSoname) + " failed to initialise");
  }
  return library.table<CurlApi>();
}

CurlApi load_or_unavailable() {
  try {
    return load();
  } catch (const LibraryError& e) {
    throw LibraryUnavailable(e.what());
  }
}

}  // namespace

const CurlApi& curl() {
  // A load that throws leaves `api` unset, and the next call loads again.
  static const CurlApi api = load_or_unavailable();
  return api;
}

}  // namespace qelo::http
