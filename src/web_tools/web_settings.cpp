#include "web_tools/web_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qelo {

std::string site_root(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string root = value && *value ? value : fallback;
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

int timeout_setting(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return fallback;
  int seconds = 0;
  const char* end = value + std::strlen(value);
  auto [at, err] = std::from_chars(value, end, seconds);
  if (err != std::errc() || at != end || seconds < 1) return fallback;
  return seconds;
}

int web_timeout_seconds() { return timeout_setting("QELO_WEB_TIMEOUT", kWebTimeoutSeconds); }

int download_timeout_seconds() {
  return timeout_setting("QELO_DOWNLOAD_TIMEOUT", kDownloadTimeoutSeconds);
}

int page_deadline_seconds() { return timeout_setting("QELO_PAGE_DEADLINE", kPageDeadlineSeconds); }

}  // namespace qelo
