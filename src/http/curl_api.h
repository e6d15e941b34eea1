// The entry points of libcurl, taken from the library at run time.
//
// libcurl (and the TLS stack behind it) is opened on the first HTTP request,
// not at start-up: most sessions never use a web tool, and mapping the
// library costs every start. The table is filled once; a libcurl older
// than the options we rely on (CURLOPT_PROTOCOLS_STR, 7.85) is refused.
#pragma once

#include <curl/curl.h>

namespace qelo::http {

/// Every libcurl function the HTTP client calls, without its "curl_" prefix.
#define QELO_CURL_FUNCTIONS(X) \
  X(easy_init) \
  X(easy_cleanup) \
  X(easy_setopt) \
  X(easy_perform) \
  X(easy_getinfo) \
  X(easy_strerror) \
  X(slist_append) \
  X(slist_free_all) \
  X(multi_init) \
  X(multi_cleanup) \
  X(multi_add_handle) \
  X(multi_remove_handle) \
  X(multi_perform) \
  X(multi_poll) \
  X(multi_info_read) \
  X(multi_strerror)

struct CurlApi {
#define QELO_CURL_FIELD(name) decltype(::curl_##name)* name;
  QELO_CURL_FUNCTIONS(QELO_CURL_FIELD)
#undef QELO_CURL_FIELD
};

/// The oldest libcurl accepted: 7.85.0, which brought CURLOPT_PROTOCOLS_STR
/// and CURLOPT_REDIR_PROTOCOLS_STR.
inline constexpr unsigned kMinCurlVersion = 0x075500;

/// The table, opening libcurl.so.4 on first use. Throws LibraryUnavailable
/// (http_client.h) when the library is missing, lacks an entry point, is
/// too old or fails to initialise; a failed load is retried on the next
/// call.
const CurlApi& curl();

}  // namespace qelo::http
