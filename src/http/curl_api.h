// The entry points of libcurl, taken from the library at run time.
//
// libcurl (and the TLS stack behind it) is opened on the first HTTP request,
// not at start-up: most sessions never use a web tool, and mapping the
// library costs every start. The table is filled once (platform/
// dynamic_library.h); a libcurl older than the options we rely on
// (CURLOPT_PROTOCOLS_STR, 7.85) is refused.
#pragma once

#include <curl/curl.h>

#include "platform/dynamic_library.h"

namespace qelo::http {

/// Every libcurl function the HTTP client calls: the field is its name
/// without the "curl_" prefix.
#define QELO_CURL_FUNCTIONS(X)                     \
  X(easy_init, curl_easy_init)                     \
  X(easy_cleanup, curl_easy_cleanup)               \
  X(easy_setopt, curl_easy_setopt)                 \
  X(easy_perform, curl_easy_perform)               \
  X(easy_getinfo, curl_easy_getinfo)               \
  X(easy_strerror, curl_easy_strerror)             \
  X(slist_append, curl_slist_append)               \
  X(slist_free_all, curl_slist_free_all)           \
  X(multi_init, curl_multi_init)                   \
  X(multi_cleanup, curl_multi_cleanup)             \
  X(multi_add_handle, curl_multi_add_handle)       \
  X(multi_remove_handle, curl_multi_remove_handle) \
  X(multi_perform, curl_multi_perform)             \
  X(multi_poll, curl_multi_poll)                   \
  X(multi_info_read, curl_multi_info_read)         \
  X(multi_strerror, curl_multi_strerror)

struct CurlApi {
  QELO_LIBRARY_TABLE(QELO_CURL_FUNCTIONS)
};

/// The oldest libcurl accepted: 7.85.0, which brought CURLOPT_PROTOCOLS_STR
/// and CURLOPT_REDIR_PROTOCOLS_STR.
inline constexpr unsigned kMinCurlVersion = 0x075500;

/// The table, opening libcurl.so.4 on first use (thread-safe). Throws
/// LibraryUnavailable (http_client.h) when the library is missing, lacks
/// an entry point, is too old or fails to initialise. Only a loaded table
/// is kept, so a failed load is tried again on the next call.
const CurlApi& curl();

}  // namespace qelo::http
