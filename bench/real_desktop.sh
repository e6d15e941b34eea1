#!/usr/bin/env bash
# Start-up time of the real-desktop test fixture, per part and whole.
# Usage: bench/real_desktop.sh [--runs 5]
exec python3 "$(dirname "$0")/real_desktop.py" "$@"
