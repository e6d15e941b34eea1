#include "file_tools/readers/compound_file.h"

#include <algorithm>
#include <cstring>

#include "file_tools/readers/little_endian.h"
#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kMiniSectorSize = 64;
constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

[[noreturn]] void damaged(const std::string& what) {
  throw ReaderError("damaged compound document (" + what + ")");
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

/// A directory entry's name: UTF-16LE, kept as UTF-8 for the ASCII names
/// looked up here (other characters become '?').
std::string entry_name(std::string_view entry) {
  size_t bytes = std::min<size_t>(le16(entry, 0x40), 64);
  std::string name;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t c = le16(entry, i);
    if (c == 0) break;
    name += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return name;
}

}  // namespace

CompoundFile::CompoundFile(std::string_view data) : data_(data) {
  if (data.size() < 512 || data.substr(0, 8) != std::string_view(kSignature, 8)) {
    throw ReaderError("not a legacy Excel workbook (no compound document header)");
  }
  uint16_t shift = le16(data, 0x1E);
  if (shift != 9 && shift != 12) damaged("sector size");
  sector_size_ = uint32_t{1} << shift;
  sector_count_ = static_cast<uint32_t>((data.size() - 1) / sector_size_);  // after the header
  mini_cutoff_ = le32(data, 0x38);

  // The sectors of the allocation table: 109 listed in the header, the
  // rest in a chain of list sectors.
  uint32_t fat_sectors = le32(data, 0x2C);
  if (fat_sectors > sector_count_) damaged("allocation table size");
  std::vector<uint32_t> fat_list;
  for (uint32_t i = 0; i < 109 && fat_list.size() < fat_sectors; ++i) {
    fat_list.push_back(le32(data, 0x4C + 4 * i));
  }
  uint32_t list_sector = le32(data, 0x44);
  for (uint32_t hops = 0; fat_list.size() < fat_sectors; ++hops) {
    if (hops >= sector_count_) damaged("allocation list");
    std::string_view block = sector(list_sector);
    size_t per_sector = sector_size_ / 4 - 1;
    for (size_t i = 0; i < per_sector && fat_list.size() < fat_sectors; ++i) {
      fat_list.push_back(le32(block, 4 * i));
    }
    list_sector = le32(block, sector_size_ - 4);
  }
  fat_.reserve(static_cast<size_t>(fat_sectors) * (sector_size_ / 4));
  for (uint32_t s : fat_list) {
    std::string_view block = sector(s);
    for (size_t i = 0; i + 4 <= block.size(); i += 4) fat_.push_back(le32(block, i));
  }

  // The directory.
  Bytes storage;
  std::string_view directory = read_chain(le32(data, 0x30), UINT64_MAX, storage);
  for (size_t at = 0; at + 128 <= directory.size(); at += 128) {
    std::string_view raw = directory.substr(at, 128);
    Entry entry;
    entry.name = entry_name(raw);
    entry.type = static_cast<uint8_t>(raw[0x42]);
    entry.left = le32(raw, 0x44);
    entry.right = le32(raw, 0x48);
    entry.child = le32(raw, 0x4C);
    entry.start = le32(raw, 0x74);
    entry.size = le32(raw, 0x78);
    if (shift == 12) entry.size |= static_cast<uint64_t>(le32(raw, 0x7C)) << 32;
    entries_.push_back(std::move(entry));
  }
  if (entries_.empty() || entries_[0].type != 5) damaged("no root storage");

  // Small streams live in the mini stream, in 64-byte sectors.
  uint32_t mini_fat_sectors = le32(data, 0x40);
  if (mini_fat_sectors > 0 && mini_fat_sectors <= sector_count_) {
    std::string_view table =
        read_chain(le32(data, 0x3C), uint64_t{mini_fat_sectors} * sector_size_, storage);
    for (size_t i = 0; i + 4 <= table.size(); i += 4) mini_fat_.push_back(le32(table, i));
    mini_stream_ = read_chain(entries_[0].start, entries_[0].size, mini_storage_);
  }
}

std::string_view CompoundFile::sector(uint32_t index) const {
  if (index >= sector_count_) damaged("sector out of range");
  size_t offset = (static_cast<size_t>(index) + 1) * sector_size_;
  return data_.substr(offset, std::min<size_t>(sector_size_, data_.size() - offset));
}

std::vector<uint32_t> CompoundFile::chain(const std::vector<uint32_t>& table, uint32_t start,
                                          uint64_t limit, uint64_t sectors_present) const {
  std::vector<uint32_t> sectors;
  for (uint32_t s = start; s != kEndOfChain && sectors.size() < limit;) {
    if (s >= sectors_present) damaged("sector out of range");
    if (s >= table.size() || sectors.size() >= table.size()) damaged("sector chain");
    sectors.push_back(s);
    s = table[s];
  }
  return sectors;
}

std::string_view CompoundFile::read_chain(uint32_t start, uint64_t size, Bytes& storage) const {
  uint64_t sectors = size == UINT64_MAX ? UINT64_MAX : (size + sector_size_ - 1) / sector_size_;
  std::vector<uint32_t> list = chain(fat_, start, sectors, sector_count_);
  std::string_view content;
  bool in_one_piece = true;
  for (size_t i = 1; i < list.size() && in_one_piece; ++i)
    in_one_piece = list[i] == list[i - 1] + 1;
  if (in_one_piece && !list.empty()) {
    // Writers mostly store a stream in consecutive sectors: no copy.
    size_t offset = (static_cast<size_t>(list[0]) + 1) * sector_size_;
    content = data_.substr(
        offset, std::min(list.size() * static_cast<size_t>(sector_size_), data_.size() - offset));
  } else {
    storage = Bytes(list.size() * static_cast<size_t>(sector_size_) + 1);
    for (uint32_t s : list) {
      std::string_view block = sector(s);
      std::memcpy(storage.data() + storage.size(), block.data(), block.size());
      storage.set_size(storage.size() + block.size());
    }
    content = storage.view();
  }
  if (size != UINT64_MAX) {
    if (content.size() < size) damaged("stream shorter than its size");
    content = content.substr(0, static_cast<size_t>(size));
  }
  return content;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view name) const {
  // The root's children form a binary tree through their left and right
  // links; visit each entry at most once.
  std::vector<uint32_t> stack = {entries_[0].child};
  std::vector<char> seen(entries_.size(), 0);
  while (!stack.empty()) {
    uint32_t id = stack.back();
    stack.pop_back();
    if (id == kNoStream || id >= entries_.size() || seen[id]) continue;
    seen[id] = 1;
    const Entry& entry = entries_[id];
    if (entry.type == 2 && same_name(entry.name, name)) return &entry;
    stack.push_back(entry.left);
    stack.push_back(entry.right);
  }
  return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const { return find(name) != nullptr; }

std::string_view CompoundFile::read_stream(std::string_view name, Bytes& storage) const {
  const Entry* entry = find(name);
  if (!entry) throw ReaderError("the document has no stream '" + std::string(name) + "'");
  if (entry->size > data_.size()) damaged("stream larger than the file");
  if (entry->size >= mini_cutoff_) return read_chain(entry->start, entry->size, storage);

  std::vector<uint32_t> list =
      chain(mini_fat_, entry->start, (entry->size + kMiniSectorSize - 1) / kMiniSectorSize,
            mini_stream_.size() / kMiniSectorSize);
  storage = Bytes(list.size() * kMiniSectorSize + 1);
  for (uint32_t s : list) {
    size_t offset = static_cast<size_t>(s) * kMiniSectorSize;
    if (offset + kMiniSectorSize > mini_stream_.size()) damaged("mini sector out of range");
    std::memcpy(storage.data() + storage.size(), mini_stream_.data() + offset, kMiniSectorSize);
    storage.set_size(storage.size() + kMiniSectorSize);
  }
  if (storage.size() < entry->size) damaged("stream shorter than its size");
  return storage.view().substr(0, static_cast<size_t>(entry->size));
}

}  // namespace qelo
