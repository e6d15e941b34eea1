#!/usr/bin/env bash
# Installs what building and running need, builds the server (Release,
# without the tests, in build/run) and runs it on stdin/stdout, the way an
# MCP client starts it. Everything but the server's own messages goes to
# stderr. Arguments are passed to the server (--help, --version).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh run >&2
cmake --preset run >&2
cmake --build --preset run --target qelo-mcp-servers qelo-desktop-standin >&2
# The real desktop whenever one answers on the session bus (the K desktop's
# services, or GNOME, Xfce, KDE... whose standard services the tools use);
# the stand-in desktop on a private bus only where none does
# (scripts/standin-session.sh).
exec "$root/scripts/standin-session.sh" "$root/build/run/standin/qelo-desktop-standin" \
  "$root/standin/bin" "$root/build/run/qelo-mcp-servers" "$@"
