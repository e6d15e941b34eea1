// Reading a document file into memory, safely.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qelo {

/// `prefix` followed by the whole content of the regular file at `path`
/// (links followed), read with at most `limit` bytes. (A prefix lets a
/// caller build its result in the same buffer.) The file is opened without blocking, so a
/// FIFO or device never holds up the call. A system failure raises the
/// errno ToolError ("[Errno 21] Is a directory: 'a.txt'", "[Errno 13]
/// Permission denied: 'a.txt'"); a FIFO, device or socket, or a file that
/// grows beyond `limit` while it is read, throws ReaderError.
std::string read_document_file(const std::string& path, size_t limit, std::string_view prefix = {});

}  // namespace qelo
