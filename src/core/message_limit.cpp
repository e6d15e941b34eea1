#include "core/message_limit.h"

#include <cerrno>
#include <cstdlib>

namespace qelo {

size_t max_message_bytes() {
  static const size_t bound = [] {
    const char* text = std::getenv("QELO_MAX_MESSAGE_BYTES");
    if (!text || !*text) return kDefaultMaxMessageBytes;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-') return kDefaultMaxMessageBytes;
    if (value < kMinMaxMessageBytes) return kMinMaxMessageBytes;
    return static_cast<size_t>(value);
  }();
  return bound;
}

size_t max_tool_text_bytes() { return max_message_bytes() - kAnswerEnvelopeBytes; }

std::string too_large_text(const char* what, size_t size, size_t limit, SizeIs kind) {
  const char* wording = kind == SizeIs::AtLeast   ? "超过 "
                        : kind == SizeIs::Encoded ? "编码后 "
                                                  : "";
  return std::string(what) + "过大: " + wording + std::to_string(size) +
         " 字节，超过单条消息上限 " + std::to_string(limit) + " 字节";
}

}  // namespace qelo
