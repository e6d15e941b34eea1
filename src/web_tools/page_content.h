// Fetching a web page as readable text: the request for a page
// (page_request), the reading of its response (read_page) and the two
// together (fetch_page).
//
// A page is fetched with one request of its own within the bounds of
// web_request.h (the first kMaxPageBytes of its body, the whole fetch within
// QELO_PAGE_DEADLINE), its body decoded into text (charset.h), tested for
// HTML, and reduced to its main content: Markdown for HTML, the extractor's
// HTML summary for anything else. The request and the reading of its
// response are separate, so that many pages can be fetched together
// (http::get_all) and read one by one.
#pragma once

#include <string>
#include <string_view>

#include "html/main_content.h"
#include "http/http_client.h"
#include "web_tools/web_request.h"

namespace qelo {

class CallContext;

/// The one header of the system's own that page fetches send.
inline constexpr const char* kPageUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";

/// The request for `url`: the page user agent, the web time-out, the page
/// deadline, the body bound kMaxPageBytes, redirects followed, the status
/// not examined.
http::Request page_request(const std::string& url);

/// Reads a fetched page: decodes it and applies the page-content rule
/// (main_content.h). Never fails but for CallCancelled (with `context`):
/// gives {"", ""} when the text or its summary cannot be made.
PageContent read_page(const http::Response& response, const CallContext* context = nullptr);

/// Fetches and reads `url`. Throws http::HttpError when no page could be
/// fetched (refused, time-out, past the deadline, an address that is not
/// http or https...), CallCancelled, or LibraryUnavailable. A fetched page
/// without main content gives content "" and is no failure.
PageContent fetch_page(const std::string& url, CallContext* context = nullptr);

}  // namespace qelo
