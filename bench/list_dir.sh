#!/usr/bin/env bash
# Recursive list_dir over 200 000 entries against find.
# Usage: bench/list_dir.sh [--entries 200000] [--runs 5] [--dir PATH]
exec python3 "$(dirname "$0")/list_dir.py" "$@"
