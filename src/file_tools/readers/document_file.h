// Reading a document file into memory, safely.
#pragma once

#include <cstddef>
#include <string>

#include "file_tools/readers/bytes.h"

namespace qelo {

/// The whole content of the regular file at `path` (links followed), read
/// with at most `limit` bytes. The file is opened without blocking, so a
/// FIFO or device never holds up the call. A system failure raises the
/// errno ToolError ("[Errno 21] Is a directory: 'a.txt'", "[Errno 13]
/// Permission denied: 'a.txt'"); a FIFO, device or socket, or a file that
/// grows beyond `limit` while it is read, throws ReaderError.
Bytes read_document_file(const std::string& path, size_t limit);

}  // namespace qelo
