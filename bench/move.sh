#!/usr/bin/env bash
# move_file of a 200 000-entry tree across file systems (every copy flushed)
# against cp -a with and without a final syncfs.
# Usage: bench/move.sh [--entries 200000] [--runs 1]
exec python3 "$(dirname "$0")/move.py" "$@"
