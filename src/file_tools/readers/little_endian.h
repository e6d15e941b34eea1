// Little-endian integers in the binary formats of legacy Office files.
#pragma once

#include <cstdint>
#include <string_view>

namespace qelo {

/// The 16-bit and 32-bit little-endian values at `at` in `data`; the
/// caller has checked that the bytes are there.
inline uint16_t le16(std::string_view data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}

inline uint32_t le32(std::string_view data, size_t at) {
  return static_cast<uint32_t>(le16(data, at)) | static_cast<uint32_t>(le16(data, at + 2)) << 16;
}

}  // namespace qelo
