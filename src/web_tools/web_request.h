// The request that every web fetch reading a whole body starts from: page
// fetches, search hits, the engines' result pages and Sogou's redirect
// pages. It carries the bounds that keep a hostile or broken server from
// holding a call: the first kMaxPageBytes of a body are read and the rest
// is left unread (a page that never ends, or a small gzip body that
// inflates to gigabytes, costs no more memory than that), and the whole
// fetch (connect, redirects, body) ends within QELO_PAGE_DEADLINE
// (web_settings.h), however slowly its bytes arrive. Downloads stream to
// disk and are bounded by their rate instead (download.h).
#pragma once

#include <cstddef>
#include <string>

#include "http/http_client.h"

namespace qelo {

/// Most bytes of a whole body that are read (after content decoding); the
/// page is read as what arrived up to there.
inline constexpr size_t kMaxPageBytes = size_t{16} << 20;

/// A GET of `url` with `timeout_seconds` on connecting and each wait for
/// data, the page deadline and the body bound kMaxPageBytes; no headers,
/// redirects followed, the status not examined.
http::Request bounded_request(const std::string& url, int timeout_seconds);

}  // namespace qelo
