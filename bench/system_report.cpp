// get_system_memory in process: the report is the one-second CPU sample
// plus everything else, and everything else should stay within 20 ms.
// Prints a Markdown table of the runs: the whole call, the part beyond the
// sample, and the slowest part beyond the sample.
//
//   cmake --build build/release --target bench_system_report
//   build/release/bench_system_report [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/call_context.h"
#include "system_tools/operations.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
    return 2;
  }
  constexpr double kSampleMs = 1000.0;
  std::vector<double> ms;
  try {
    for (int i = 0; i < runs; ++i) {
      qelo::CallContext context;
      auto start = std::chrono::steady_clock::now();
      qelo::_get_system_memory(context);
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      ms.push_back(took.count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf(
      "| runs | median ms | beyond the sample, median ms | beyond, slowest ms | target |\n");
  std::printf("|---:|---:|---:|---:|---|\n");
  std::printf("| %d | %.1f | %.1f | %.1f | beyond <= 20 ms: %s |\n", runs, median,
              median - kSampleMs, ms.back() - kSampleMs,
              median - kSampleMs <= 20.0 ? "met" : "missed");
  return 0;
}
