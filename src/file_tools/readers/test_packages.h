// Test helpers: zip archives and minimal Office Open XML packages built in
// memory, for the cases that office software never writes.
#pragma once

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qelo::test {

using Entries = std::vector<std::pair<std::string, std::string>>;

/// A zip archive holding `entries`, in that order, deflated or stored.
inline std::string make_zip(const Entries& entries, bool deflate = true) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add");
    if (!deflate) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  std::string out(static_cast<size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

/// `zip` with the uncompressed size of its entries declared as `size` in
/// every local header and central directory record: a false declaration,
/// as in a crafted archive.
inline std::string declare_size(std::string zip, uint32_t size) {
  auto patch = [&](const std::string& signature, size_t offset) {
    for (size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 4)) {
      for (int i = 0; i < 4; ++i)
        zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  };
  patch(std::string("PK\x03\x04", 4), 22);
  patch(std::string("PK\x01\x02", 4), 24);
  return zip;
}

/// The entries of the zip archive `zip`, in stored order.
inline Entries unzip(const std::string& zip) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  Entries entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    entries.emplace_back(st.name, std::move(data));
  }
  zip_discard(archive);
  return entries;
}

inline std::string relationships(const std::vector<std::vector<std::string>>& rels) {
  std::string xml =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
      "package/2006/relationships\">";
  for (const auto& rel : rels) {  // {id, type, target}
    xml += "<Relationship Id=\"" + rel[0] +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           rel[1] + "\" Target=\"" + rel[2] + "\"/>";
  }
  return xml + "</Relationships>";
}

/// The package-level relationship to the main part `target`.
inline std::pair<std::string, std::string> main_rels(const std::string& target) {
  return {"_rels/.rels", relationships({{"rId1", "officeDocument", target}})};
}

inline std::string docx_package(const std::string& body) {
  return make_zip({main_rels("word/document.xml"),
                   {"word/document.xml",
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                    "2006/main\"><w:body>" +
                        body + "</w:body></w:document>"}});
}

}  // namespace qelo::test
