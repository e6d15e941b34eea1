// Shared libraries of the system opened at run time (dlopen), for libraries
// that the server needs only for some tool calls: the process starts
// without mapping them. A library, once opened, stays loaded for the life
// of the process.
//
// Every such library is bound the same way:
//   - an X-macro list of the entry points used, one X(field, c_function)
//     each, where `c_function` is declared by the library's C header;
//   - a table struct made from it by QELO_LIBRARY_TABLE: one field
//     `decltype(::c_function)* field` per entry, so a signature that does
//     not match the declaration does not compile;
//   - an accessor that keeps the filled table in a function-local static:
//
//       #define QELO_CURL_FUNCTIONS(X) X(easy_init, curl_easy_init) ...
//       struct CurlApi { QELO_LIBRARY_TABLE(QELO_CURL_FUNCTIONS) };
//       const CurlApi& curl() {
//         static const CurlApi api = load_library_table<CurlApi>("libcurl.so.4");
//         return api;
//       }
//
//     The language makes that initialisation thread-safe, and an
//     initialiser that throws leaves the static uninitialised, so only a
//     success is kept: a failed load is tried again on the next call. An
//     accessor that wants the failure kept too holds a std::optional.
#pragma once

#include <stdexcept>
#include <string>

namespace qelo {

/// A library that cannot be opened, or lacks an entry point; the message
/// says which and why ("cannot load libcurl.so.4: <dlerror text>",
/// "libcurl.so.4 has no entry point curl_multi_poll").
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A shared library of the system, opened for the life of the process
/// (never closed). Cheap to copy: it is a name and a handle.
class DynamicLibrary {
 public:
  /// Opens `soname` (looked up as the dynamic linker does) with RTLD_NOW |
  /// RTLD_LOCAL; a library the process already maps is shared. Throws
  /// LibraryError "cannot load <soname>: <why>".
  explicit DynamicLibrary(std::string soname);

  const std::string& soname() const { return soname_; }

  /// The address of the entry point `name`. Throws LibraryError
  /// "<soname> has no entry point <name>" when it is missing.
  void* symbol(const char* name) const;

  /// symbol() as a pointer to the declared C function `F`:
  ///   auto init = library.function<decltype(::curl_global_init)>("curl_global_init");
  template <class F>
  F* function(const char* name) const {
    return reinterpret_cast<F*>(symbol(name));
  }

  /// Sets `field` to the entry point `name` (how QELO_LIBRARY_TABLE fills
  /// a table). Throws LibraryError as symbol().
  template <class F>
  void bind(F*& field, const char* name) const {
    field = function<F>(name);
  }

  /// A `Table` (declared with QELO_LIBRARY_TABLE) with every field set.
  /// Throws LibraryError naming the first entry point that is missing.
  template <class Table>
  Table table() const {
    Table filled;
    filled.bind_all(*this);
    return filled;
  }

 private:
  std::string soname_;
  void* handle_;
};

/// Opens `soname` and fills a `Table` from it: DynamicLibrary(soname)
/// .table<Table>(). Throws LibraryError.
template <class Table>
Table load_library_table(const std::string& soname) {
  return DynamicLibrary(soname).table<Table>();
}

}  // namespace qelo

/// The body of a table of entry points made from the X-macro list `LIST`
/// (entries X(field, c_function)): a field per entry, null until filled,
/// and bind_all(), which DynamicLibrary::table() calls to fill them.
#define QELO_LIBRARY_TABLE(LIST) \
  LIST(QELO_LIBRARY_TABLE_FIELD) \
  void bind_all(const ::qelo::DynamicLibrary& library) { LIST(QELO_LIBRARY_TABLE_BIND) }

#define QELO_LIBRARY_TABLE_FIELD(field, c_function) decltype(::c_function)* field = nullptr;
#define QELO_LIBRARY_TABLE_BIND(field, c_function) library.bind(field, #c_function);
