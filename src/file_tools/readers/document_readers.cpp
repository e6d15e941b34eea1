#include "file_tools/readers/document_readers.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "file_tools/readers/reader_error.h"
#include "platform/install_paths.h"

namespace qelo {
namespace {

constexpr const char* kModuleName = "qelo-document-readers.so";

/// The module's path: in the server's module folder, else beside the
/// executable (see platform/install_paths.h).
std::string module_path() {
  std::vector<std::string> folders;
  try {
    folders = install_folders();
  } catch (const std::runtime_error& e) {
    throw ReaderError(e.what());
  }
  if (auto found = find_in_folders(folders, kModuleName)) return *found;
  throw ReaderError(std::string("cannot load the document readers: no ") + kModuleName + " in " +
                    describe_folders(folders));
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
  // A load that throws leaves `readers` unset, and the next document loads
  // again.
  static const DocumentReaders& readers = load();
  return readers;
}

}  // namespace qelo
