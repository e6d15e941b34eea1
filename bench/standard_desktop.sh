#!/usr/bin/env bash
# A tool call on a standard desktop vs busctl / gdbus / gsettings spawned per call.
# Usage: bench/standard_desktop.sh [--calls 50]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build/release ] || cmake --preset release >/dev/null
cmake --build build/release --target qelo-mcp-servers >/dev/null
QELO_BIN=${QELO_BIN:-build/release/qelo-mcp-servers} exec python3 bench/standard_desktop.py "$@"
