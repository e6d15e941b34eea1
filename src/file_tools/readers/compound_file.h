// Streams of a compound document (the OLE2 "compound file binary" format
// that legacy Office files are stored in).
//
// Every sector chain is checked against the file's size and followed at
// most once round the file, so a damaged or crafted file fails with a
// ReaderError instead of looping or reading out of bounds; no stream can
// be larger than the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_tools/readers/bytes.h"

namespace qelo {

class CompoundFile {
 public:
  /// Reads the header, allocation tables and directory of the compound file
  /// held in `data`, which must outlive this object. Throws ReaderError
  /// when it is no compound file or is damaged.
  explicit CompoundFile(std::string_view data);

  /// True when the root storage holds a stream `name` (ASCII case ignored).
  bool has_stream(std::string_view name) const;

  /// The content of the root storage's stream `name`: a view into the
  /// file's data when the stream is stored in one piece, else into
  /// `storage`. ReaderError when it is missing or damaged.
  std::string_view read_stream(std::string_view name, Bytes& storage) const;

 private:
  struct Entry {
    std::string name;  // UTF-8
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };

  const Entry* find(std::string_view name) const;
  /// The sectors of the chain from `start` (at most `limit`), each checked
  /// to lie below `sectors_present`.
  std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit,
                              uint64_t sectors_present) const;
  std::string_view read_chain(uint32_t start, uint64_t size, Bytes& storage) const;
  std::string_view sector(uint32_t index) const;

  std::string_view data_;
  uint32_t sector_size_ = 512;
  uint32_t sector_count_ = 0;
  uint32_t mini_cutoff_ = 4096;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  Bytes mini_storage_;
  std::string_view mini_stream_;
};

}  // namespace qelo
