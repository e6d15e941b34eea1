#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing.
# Usage: scripts/deps.sh [build|test]
set -euo pipefail
what=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)

build_pkgs="g++ cmake ninja-build pkg-config nlohmann-json3-dev libdbus-1-dev
  libcurl4-openssl-dev libgumbo-dev libuchardet-dev libpoppler-cpp-dev libzip-dev
  libpugixml-dev libfreexl-dev"
test_pkgs="libgtest-dev libgmock-dev dbus-daemon python3 nodejs npm attr"

pkgs=$build_pkgs
[ "$what" = test ] && pkgs="$pkgs $test_pkgs"

missing=""
for p in $pkgs; do
  if [ "$p" = nodejs ] || [ "$p" = npm ]; then
    command -v "${p/nodejs/node}" >/dev/null 2>&1 && continue
  fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing" >&2
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends $missing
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
