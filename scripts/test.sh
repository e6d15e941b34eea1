#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the
# Release build and in the AddressSanitizer + UBSan build.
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
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
echo "== all tests passed"
