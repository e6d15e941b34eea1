#!/usr/bin/env bash
# Installs what a command needs, only when something is missing.
# Usage: scripts/deps.sh [build|run|package|test|fresh|fuzz]
#   build    what the build uses (compiler, build tools, libraries it links)
#   run      build + what the server starts at run time (scripts/run.sh)
#   package  run + what makes the Debian package (scripts/package.sh)
#   test     package + what the tests use (scripts/test.sh)
#   fresh    what the fresh-machine check uses (scripts/fresh_machine_check.sh)
#   fuzz     build + clang and its libFuzzer runtime (scripts/fuzz.sh)
set -euo pipefail
what=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)

# One package or group per line, so that adding a library is a one-line change.
build_pkgs=(
  g++ cmake ninja-build pkg-config
  ccache  # reuses objects across builds and fresh clones
  nlohmann-json3-dev
  libdbus-1-dev  # the desktop services
  libgumbo-dev  # web pages parsed into our HTML tree
  libcurl4-openssl-dev libuchardet-dev  # the web tools (headers; opened at run time)
  # the document reader module
  libpoppler-cpp-dev libzip-dev libpugixml-dev libfreexl-dev
)
run_pkgs=(
  xdg-utils  # open_file
  dbus-daemon  # the stand-in desktop's private bus (dbus-run-session)
)
package_pkgs=(
  dpkg-dev file  # cpack's dependency computation (dpkg-shlibdeps)
)
test_pkgs=(
  libgtest-dev libgmock-dev dbus-daemon python3 nodejs npm attr
)
fresh_pkgs=(
  mmdebstrap
)
fuzz_pkgs=(
  clang-16 libclang-rt-16-dev  # 16: std::source_location with libstdc++ 12
)

case $what in
  build) pkgs=("${build_pkgs[@]}") ;;
  run) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  package) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}" "${package_pkgs[@]}") ;;
  test) pkgs=("${build_pkgs[@]}" "${run_pkgs[@]}" "${package_pkgs[@]}" "${test_pkgs[@]}") ;;
  fresh) pkgs=("${fresh_pkgs[@]}") ;;
  fuzz) pkgs=("${build_pkgs[@]}" "${fuzz_pkgs[@]}") ;;
  *) echo "usage: $0 [build|run|package|test|fresh|fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The official MCP client, as pinned by the lock file; reinstalled when the
# lock changes.
if [ "$what" = test ]; then
  client=$here/tests/client
  want=$(sha256sum "$client/package-lock.json" | cut -d' ' -f1)
  have=$(cat "$client/node_modules/.lock-sha256" 2>/dev/null || true)
  if [ "$want" != "$have" ]; then
    (cd "$client" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$client/node_modules/.lock-sha256"
  fi
fi
