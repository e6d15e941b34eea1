// The size bound of one protocol message we write.
//
// The official MCP client reads at most 10485760 bytes of one line, and it
// counts every byte it holds unread (the line break and the start of the
// next message too), so by default we stay a margin below that. Producers of
// large tool texts check against this bound as they build, and the protocol
// layer checks the encoded answer before it writes it.
#pragma once

#include <cstddef>
#include <string>

namespace qelo {

/// Default bound: 10 MiB less a 64 KiB margin.
constexpr size_t kDefaultMaxMessageBytes = (10u << 20) - (64u << 10);

/// Smallest bound a setting may choose; smaller values are raised to it.
constexpr size_t kMinMaxMessageBytes = 4096;

/// The bound in bytes of one answer line: $QELO_MAX_MESSAGE_BYTES when it
/// holds a whole number (at least kMinMaxMessageBytes), else the default.
/// Read once, on first use.
size_t max_message_bytes();

/// Room an answer line takes besides its tool text (the envelope, the id,
/// the error flag); generous.
constexpr size_t kAnswerEnvelopeBytes = 1024;

/// Most bytes a tool's text may take written as a JSON string
/// (json_string_size) so that its answer still fits max_message_bytes().
size_t max_tool_text_bytes();

/// What the `size` of too_large_text() counts.
enum class SizeIs {
  Exact,    ///< the whole result: "{size} 字节"
  AtLeast,  ///< a producer that stopped early: "超过 {size} 字节"
  Encoded,  ///< the result written as a JSON string: "编码后 {size} 字节"
};

/// The failure text for a result of `size` bytes against the bound
/// `limit`: "{what}过大: {size} 字节，超过单条消息上限 {limit} 字节", the size
/// worded as `kind` says.
std::string too_large_text(const char* what, size_t size, size_t limit,
                           SizeIs kind = SizeIs::Exact);

}  // namespace qelo
