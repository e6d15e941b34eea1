// The entry points of uchardet, taken from the library at run time.
//
// libuchardet is opened on the first charset detection, not at start-up:
// only pages that declare no usable charset need it. The table is filled
// once (platform/dynamic_library.h).
//
// Usage, in the charset code only:
//   uchardet_t d = uchardet().uchardet_new();
#pragma once

#include <uchardet/uchardet.h>

#include "platform/dynamic_library.h"

namespace qelo::http {

/// Every uchardet function the charset code calls: the field is its full
/// name (without the "uchardet_" prefix, new and delete would be keywords).
#define QELO_UCHARDET_FUNCTIONS(X)              \
  X(uchardet_new, uchardet_new)                 \
  X(uchardet_handle_data, uchardet_handle_data) \
  X(uchardet_data_end, uchardet_data_end)       \
  X(uchardet_get_charset, uchardet_get_charset) \
  X(uchardet_delete, uchardet_delete)

struct UchardetApi {
  QELO_LIBRARY_TABLE(QELO_UCHARDET_FUNCTIONS)
};

/// The table, opening libuchardet.so.0 on first use (thread-safe). Throws
/// CharsetError (charset.h) with LibraryError's text when the library is
/// missing or lacks an entry point. Only a loaded table is kept, so a
/// failed load is tried again on the next call.
const UchardetApi& uchardet();

}  // namespace qelo::http
