/*
 * Opens a zip archive held in memory through libzip and hands out its entries with inflation
 * bounded per entry and over the whole package. open() finds an entry by exact name, then ignoring
 * case. It refuses the entry when its declared size exceeds the room left, and otherwise returns a
 * ZipEntry. ZipEntry::read charges every inflated byte both to the entry and to the package's
 * running total_read_, so the package must outlive its entries. read() drains one entry into a
 * growing buffer. Damaged data or a crossed bound throws ReaderError.
 */
#include "file_tools/readers/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

}  // namespace

ZipPackage::ZipPackage(std::string_view data, ZipLimits limits) : limits_(limits) {
  zip_error_t error;
  zip_error_init(&error);
  // The buffer source is created without taking ownership of `data`. When opening fails, libzip
  // has not taken over the source, so it is freed here.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source) {
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) zip_source_free(source);
  }
  if (!archive_) {
    // The message is built before zip_error_fini because zip_error_strerror returns text held
    // inside `error`.
    std::string text =
        zip_error_code_zip(&error) == ZIP_ER_NOZIP
            ? "not a zip archive (or one cut short), so no Office Open XML package"
            : std::string("cannot open the zip archive: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ReaderError(text);
  }
  zip_error_fini(&error);
}

ZipPackage::~ZipPackage() {
  if (archive_) zip_discard(archive_);
}

int64_t ZipPackage::locate(std::string_view name) const {
  std::string key(name);
  int64_t index = zip_name_locate(archive_, key.c_str(), 0);
  // A case-insensitive match is tried only when the exact name is missing, so an exact match wins
  // between names that differ only in case.
  if (index < 0) index = zip_name_locate(archive_, key.c_str(), ZIP_FL_NOCASE);
  return index;
}

bool ZipPackage::contains(std::string_view name) const { return locate(name) >= 0; }

void ZipPackage::refuse(const std::string& name, uint64_t bytes) const {
  // A count over the per-entry bound names that bound; any other refusal came from the package
  // total. For example, with bounds of 1 MiB and 1.5 MiB, a second 1 MiB entry stays within the
  // entry bound and so gets the total's message.
  std::string size = bytes > limits_.entry_bytes
                         ? "more than " + size_text(limits_.entry_bytes)
                         : "more than the " + size_text(limits_.total_bytes) +
                               " allowed for all parts of one document";
  throw ReaderError("part " + in_quotes(name) + " inflates to " + size +
                    " (refused as a possible zip bomb)");
}

ZipEntry ZipPackage::open(std::string_view name) {
  int64_t index = locate(name);
  if (index < 0) throw ReaderError("the package has no part " + in_quotes(name));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0) {
    throw ReaderError("cannot read part " + in_quotes(name) + ": " + zip_strerror(archive_));
  }
  // The room left is the per-entry bound or the rest of the package total, whichever is smaller.
  // With bounds of 1 MiB and 1.5 MiB and 1 MiB already read, an entry may inflate to 0.5 MiB.
  const uint64_t allowed = std::min(limits_.entry_bytes, limits_.total_bytes - total_read_);
  // An unknown size counts as 0 and passes this check; ZipEntry::read then enforces `allowed` as
  // bytes arrive.
  const uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  if (declared > allowed) refuse(std::string(name), declared);
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file)
    throw ReaderError("cannot read part " + in_quotes(name) + ": " + zip_strerror(archive_));
  return ZipEntry(*this, file, std::string(name), declared, allowed);
}

Bytes ZipPackage::read(std::string_view name) {
  ZipEntry entry = open(name);
  // Start from the declared size (it passed the bounds) and grow when it
  // was false; the entry itself stops at the bounds.
  Bytes data(static_cast<size_t>(entry.declared_size()) + 1);
  for (;;) {
    // Doubling keeps the number of reallocations logarithmic in the true size; the entry's own
    // bound stops runaway growth.
    if (data.size() == data.capacity()) data.grow(data.capacity() * 2);
    size_t got = entry.read(data.data() + data.size(), data.capacity() - data.size());
    if (got == 0) break;
    data.set_size(data.size() + got);
  }
  return data;
}

ZipEntry::ZipEntry(ZipPackage& package, zip_file* file, std::string name, uint64_t declared,
                   uint64_t allowed)
    : package_(&package),
      file_(file),
      name_(std::move(name)),
      declared_(declared),
      allowed_(allowed) {}

ZipEntry::ZipEntry(ZipEntry&& other) noexcept
    : package_(other.package_),
      file_(other.file_),
      name_(std::move(other.name_)),
      declared_(other.declared_),
      allowed_(other.allowed_),
      used_(other.used_) {
  // Cleared so that only the moved-to entry closes the libzip file in its destructor.
  other.file_ = nullptr;
}

ZipEntry::~ZipEntry() {
  if (file_) zip_fclose(file_);
}

size_t ZipEntry::read(char* out, size_t size) {
  // Ask for one byte beyond what is allowed, so that crossing the bound is
  // seen without inflating further.
  uint64_t room = allowed_ - used_ + 1;
  zip_int64_t got = zip_fread(file_, out, std::min<uint64_t>(size, room));
  if (got < 0)
    throw ReaderError("part " + in_quotes(name_) + " is damaged: " + zip_file_strerror(file_));
  used_ += static_cast<uint64_t>(got);
  // Worked through: allowed 4096 and 4000 already used give a room of 97. A read then yields 97
  // bytes, used becomes 4097, and the entry is refused with that count. The package total is
  // charged only for reads that stay within the bound.
  if (used_ > allowed_) package_->refuse(name_, used_);
  package_->total_read_ += static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

}  // namespace qelo
