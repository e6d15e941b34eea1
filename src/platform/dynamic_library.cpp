/*
 * Opens a library with dlopen and looks up its entry points with dlsym. Each failure becomes a
 * LibraryError that names the library.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace qelo {

DynamicLibrary::DynamicLibrary(std::string soname) : soname_(std::move(soname)) {
  handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw LibraryError("cannot load " + soname_ + ": " + (why ? why : "unknown reason"));
  }
}

void* DynamicLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (!address) throw LibraryError(soname_ + " has no entry point " + name);
  return address;
}

}  // namespace qelo
