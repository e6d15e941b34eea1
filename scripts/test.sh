#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the
# Release build and in the AddressSanitizer + UBSan build, the two suites
# side by side.
#   scripts/test.sh --quick   the edit loop: the Release build and its unit
#                             tests only (ctest -L unit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case ${1:-} in
  --quick)
    scripts/deps.sh test
    cmake --preset release
    cmake --build --preset release -j "$(nproc)"
    exec ctest --preset release -j "$(nproc)" -L unit ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
scripts/deps.sh test
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done
# The two suites run side by side: most of a suite's time is spent waiting
# (for servers, daemons and time-outs), so together they take about as long
# as the sanitizer suite alone. Each writes its log, shown when both end.
echo "== release and asan tests, side by side"
pids=()
for preset in release asan; do
  ctest --preset "$preset" -j "$jobs" >"build/$preset/test.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in 0 1; do
  wait "${pids[$i]}" || failed+=("$([ "$i" = 0 ] && echo release || echo asan)")
done
for preset in release asan; do
  echo "== $preset tests (build/$preset/test.log)"
  cat "build/$preset/test.log"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "== tests failed: ${failed[*]}"
  exit 1
fi
echo "== all tests passed"
