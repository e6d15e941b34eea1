#!/usr/bin/env bash
# get_file_metadata for 10 000 paths against stat.
# Usage: bench/metadata.sh [--files 10000] [--runs 5]
exec python3 "$(dirname "$0")/metadata.py" "$@"
