/*
 * Grows a Bytes block: a larger uninitialised buffer takes over, with only the filled bytes copied
 * across.
 */
#include "file_tools/readers/bytes.h"

#include <cstring>

namespace qelo {

void Bytes::grow(size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

}  // namespace qelo
