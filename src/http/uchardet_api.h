// The entry points of uchardet, taken from the library at run time.
//
// libuchardet is opened on the first charset detection, not at start-up:
// only pages that declare no usable charset need it. The table is filled
// once; a failed load is retried on the next call.
//
// Usage, in the charset code only:
//   uchardet_t d = uchardet().uchardet_new();
#pragma once

#include <uchardet/uchardet.h>

namespace qelo::http {

/// Every uchardet function the charset code calls, by its full name (the
/// names without their "uchardet_" prefix would be keywords: new, delete).
#define QELO_UCHARDET_FUNCTIONS(X) \
  X(uchardet_new) \
  X(uchardet_handle_data) \
  X(uchardet_data_end) \
  X(uchardet_get_charset) \
  X(uchardet_delete)

struct UchardetApi {
#define QELO_UCHARDET_FIELD(name) decltype(::name)* name;
  QELO_UCHARDET_FUNCTIONS(QELO_UCHARDET_FIELD)
#undef QELO_UCHARDET_FIELD
};

/// The table, opening libuchardet.so.0 on first use. Throws CharsetError
/// (charset.h) with LibraryError's text when the library is missing or
/// lacks an entry point.
const UchardetApi& uchardet();

}  // namespace qelo::http
