#include "web_tools/web_request.h"

#include "web_tools/web_settings.h"

namespace qelo {

http::Request bounded_request(const std::string& url, int timeout_seconds) {
  http::Request request;
  request.url = url;
  request.timeout_seconds = timeout_seconds;
  request.deadline_seconds = page_deadline_seconds();
  request.max_body_bytes = kMaxPageBytes;
  return request;
}

}  // namespace qelo
