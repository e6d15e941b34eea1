// In-process driver of bench/documents.sh: one read_document call on the
// path given, without the protocol layer. Prints the seconds the call took,
// the process's peak RSS in MiB and the size of the result in bytes.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "file_tools/operations.h"

namespace {

/// VmHWM of this process in MiB (ru_maxrss would carry the forking
/// parent's figure over the exec).
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DOCUMENT\n", argv[0]);
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    std::string text = qelo::_read_document(qelo::Json(argv[1]));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f %.1f %zu\n", took.count(), peak_rss_mib(), text.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
