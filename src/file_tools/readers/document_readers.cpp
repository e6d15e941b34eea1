#include "file_tools/readers/document_readers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "file_tools/readers/reader_error.h"

namespace qelo {
namespace {

constexpr const char* kModuleName = "qelo-document-readers.so";

/// The module's path: beside the running executable.
std::string module_path() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) throw ReaderError(std::string("cannot locate the executable: ") + std::strerror(errno));
  std::string dir(exe, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  return dir + kModuleName;
}

const DocumentReaders& load() {
  const std::string path = module_path();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw ReaderError("cannot load the document readers: " + std::string(why ? why : path));
  }
  using Entry = const DocumentReaders* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, kDocumentReadersEntry));
  const DocumentReaders* readers = entry ? entry() : nullptr;
  if (!readers || readers->abi_version != kDocumentReadersAbi) {
    ::dlclose(handle);
    throw ReaderError("the document readers in '" + path + "' do not match this server");
  }
  // The module stays loaded for the life of the process.
  return *readers;
}

}  // namespace

const DocumentReaders& document_readers() {
  // Loaded once; a failed load is retried on the next document.
  static const DocumentReaders* loaded = nullptr;
  if (!loaded) loaded = &load();
  return *loaded;
}

}  // namespace qelo
