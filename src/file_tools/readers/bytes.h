// A block of bytes for file and part contents.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace qelo {

/// A block of bytes that is not cleared before it is filled: large parts
/// are written once, not twice.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void set_size(size_t size) { size_ = size; }
  /// Grows the capacity to at least `capacity`, keeping the content.
  void grow(size_t capacity);

 private:
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace qelo
