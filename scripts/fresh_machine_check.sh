#!/usr/bin/env bash
# The README's run command on a machine that has never seen the project: a
# clean Debian 12 root file system (made with mmdebstrap from Debian's
# packages, the important set plus git and sudo, and cached), a user with
# sudo rights clones the committed HEAD of this repository, pipes an
# initialize and a tools/list into scripts/run.sh and must get the tools.
# Prints the time from the clone to the first answer. Then it builds the
# Debian package there, installs it with apt-get and has the installed
# server read a PDF.
#
# Needs root (chroot, mounts). Slow: it downloads and builds everything, so
# it is not part of scripts/test.sh.
#
# Settings:
#   QELO_FRESH_CACHE   folder of the cached root file system
#                      (default ~/.cache/qelo-mcp-servers/fresh-machine)
#   QELO_FRESH_MIRROR  the Debian mirror (default http://deb.debian.org/debian;
#                      security updates come from <mirror>-security)
# Usage: scripts/fresh_machine_check.sh [--refresh]   (--refresh remakes the cache)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (chroot and mounts)" >&2; exit 1; }
"$root/scripts/deps.sh" fresh

cache=${QELO_FRESH_CACHE:-$HOME/.cache/qelo-mcp-servers/fresh-machine}
mirror=${QELO_FRESH_MIRROR:-http://deb.debian.org/debian}
base=$cache/bookworm-important.tar
[ "${1:-}" = --refresh ] && rm -f "$base"
if [ ! -s "$base" ]; then
  mkdir -p "$cache"
  echo "== making the Debian 12 root file system (cached in $base)" >&2
  mmdebstrap --variant=important --format=tar --include=git,sudo \
    --customize-hook='chroot "$1" useradd --create-home --shell /bin/bash dev' \
    --customize-hook='echo "dev ALL=(ALL) NOPASSWD:ALL" > "$1/etc/sudoers.d/dev"' \
    bookworm "$base.part" \
    "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
    "deb $mirror-security bookworm-security main"
  mv "$base.part" "$base"
fi

work=$(mktemp -d /var/tmp/qelo-fresh-XXXXXX)
logs=$cache/last-run
cleanup() {
  # The user's logs and answers outlive the tree, in $logs.
  rm -rf "$logs" && mkdir -p "$logs"
  cp "$work"/home/dev/*.log "$work"/home/dev/answers "$work"/home/dev/read.json "$logs"/ 2>/dev/null || true
  # Only ever delete the tree when nothing is mounted below it.
  if findmnt -rn -o TARGET | grep -q "^$work"; then
    echo "$0: $work still has mounts; left in place" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
tar -C "$work" -xf "$base"
cp /etc/resolv.conf "$work/etc/resolv.conf"
# What a user would clone: the committed state of this checkout.
git clone -q --bare --no-local "$root" "$work/srv/qelo-mcp-servers.git"
chroot "$work" chown -R dev:dev /srv/qelo-mcp-servers.git

# The user's side, run as 'dev' inside the root file system.
cat > "$work/srv/check.sh" <<'INNER'
set -euo pipefail
cd "$HOME"
messages='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"fresh","version":"0"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/list"}'
start=$(date +%s%N)
git clone -q /srv/qelo-mcp-servers.git qelo-mcp-servers
cd qelo-mcp-servers
printf '%s\n' "$messages" | scripts/run.sh 2>"$HOME/run.log" | {
  IFS= read -r first || exit 0
  echo $(( ($(date +%s%N) - start) / 1000000 )) > "$HOME/first-answer-ms"
  printf '%s\n' "$first"
  cat
} > "$HOME/answers" || { tail -n 30 "$HOME/run.log" >&2; exit 1; }
if [ ! -s "$HOME/first-answer-ms" ] || ! grep -Eq '"id": ?2,.*"tools": ?\[' "$HOME/answers"; then
  echo "FAIL: no tools/list answer from scripts/run.sh" >&2
  tail -n 30 "$HOME/run.log" >&2
  exit 1
fi
ms=$(cat "$HOME/first-answer-ms")
tools=$(sed -n 2p "$HOME/answers" | grep -o '"inputSchema"' | wc -l)
echo "== scripts/run.sh answered tools/list with $tools tools"
printf '== time from clone to first answer: %d.%03d s\n' $((ms / 1000)) $((ms % 1000))

echo "== Debian package"
deb=$(scripts/package.sh 2>"$HOME/package.log") || { tail -n 30 "$HOME/package.log" >&2; exit 1; }
ls -l "$deb"
dpkg-deb -f "$deb" Depends
sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$HOME/install.log" 2>&1 ||
  { tail -n 30 "$HOME/install.log" >&2; exit 1; }
dpkg -L qelo-mcp-servers | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done
command -v xdg-open >/dev/null || { echo "FAIL: xdg-utils not installed with the package" >&2; exit 1; }
qelo-mcp-servers --version
cp tests/data/documents/three-pages.pdf "$HOME/three-pages.pdf"
# The end of stdin cancels a running call, as a client going away does, so
# stdin stays open until the answer is in (at most 30 s).
: > "$HOME/read.json"
{
  printf '%s\n' "$(printf '%s\n' "$messages" | sed -n 1,2p)" \
    '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"read_document","arguments":{"document_path":"three-pages.pdf"}}}'
  for _ in $(seq 300); do grep -Eq '"id": ?3' "$HOME/read.json" && break; sleep 0.1; done
} | (cd "$HOME" && /usr/bin/qelo-mcp-servers 2>/dev/null) >> "$HOME/read.json"
if grep -Eq '"id": ?3' "$HOME/read.json" && grep -q "<document_content>ABC</document_content>" "$HOME/read.json" &&
   ! grep -Eq '"isError": ?true' "$HOME/read.json"; then
  echo "== the installed server read the PDF through /usr/lib/qelo-mcp-servers"
else
  echo "FAIL: the installed server did not read the PDF:" >&2
  cat "$HOME/read.json" >&2
  exit 1
fi
INNER

# A private mount namespace: /proc and /sys for the build, gone with it.
unshare --mount --pid --fork bash -euo pipefail -c '
  work=$1
  mount -t proc proc "$work/proc"
  mount -t sysfs -o ro sysfs "$work/sys"
  mount -t tmpfs tmpfs "$work/dev/shm" 2>/dev/null || true
  exec chroot "$work" runuser -u dev -- env -i HOME=/home/dev USER=dev \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 bash /srv/check.sh
' check "$work"
echo "== fresh-machine check passed"
