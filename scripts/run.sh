#!/usr/bin/env bash
# Installs what is missing, builds the Release binary and runs the server on
# stdin/stdout (the way an MCP client starts it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" build >&2
cmake --preset release -S "$root" >&2
cmake --build "$root/build/release" --target qelo-mcp-servers >&2
exec "$root/build/release/qelo-mcp-servers"
