// Read access to the entries of a zip archive, with bounded inflation.
//
// A document of a few megabytes can hold entries that inflate to gigabytes
// (a "zip bomb"). Every read is therefore bounded twice: per entry, and in
// total over the life of the ZipPackage. An entry whose declared size is
// over the bound is refused before anything is inflated; one that inflates
// beyond the bound while being read (its declared size was false) is
// refused as soon as it crosses it. Memory use stays below the bounds, and
// large parts can be read piecewise (ZipEntry) without holding them whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_tools/readers/bytes.h"

struct zip;
struct zip_file;

namespace qelo {

struct ZipLimits {
  /// Most bytes one entry may inflate to. Office documents of up to 10 MiB
  /// inflate their largest part by 5 to 30 times, so legitimate parts stay
  /// far below this.
  uint64_t entry_bytes = uint64_t{256} << 20;
  /// Most bytes all entries read from one package may inflate to together.
  uint64_t total_bytes = uint64_t{512} << 20;
};

class ZipPackage;

/// One entry being inflated, read piece by piece within the limits.
class ZipEntry {
 public:
  ZipEntry(ZipEntry&& other) noexcept;
  ~ZipEntry();

  /// Inflates up to `size` more bytes into `out`; 0 at the end. Throws
  /// ReaderError when the entry is damaged or crosses a limit.
  size_t read(char* out, size_t size);

  /// The size the archive declares for the entry (0 when unknown); only a
  /// hint, since it may be false.
  uint64_t declared_size() const { return declared_; }

 private:
  friend class ZipPackage;
  ZipEntry(ZipPackage& package, zip_file* file, std::string name, uint64_t declared,
           uint64_t allowed);

  ZipPackage* package_;
  zip_file* file_;
  std::string name_;
  uint64_t declared_;
  uint64_t allowed_;
  uint64_t used_ = 0;
};

class ZipPackage {
 public:
  /// Opens the zip archive held in `data`, which must outlive the package.
  /// Throws ReaderError when it is no zip archive or its directory is damaged.
  explicit ZipPackage(std::string_view data, ZipLimits limits = {});
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  /// True when the archive holds an entry `name` (exact case first, then
  /// ignoring ASCII case, as package part names are case-insensitive).
  bool contains(std::string_view name) const;

  /// Starts inflating entry `name`. Throws ReaderError when it is missing,
  /// encrypted, or declares a size over the limits.
  ZipEntry open(std::string_view name);

  /// The whole inflated content of entry `name` (see open and ZipEntry::read).
  Bytes read(std::string_view name);

 private:
  friend class ZipEntry;
  int64_t locate(std::string_view name) const;
  [[noreturn]] void refuse(const std::string& name, uint64_t bytes) const;

  zip* archive_ = nullptr;
  ZipLimits limits_;
  uint64_t total_read_ = 0;
};

}  // namespace qelo
