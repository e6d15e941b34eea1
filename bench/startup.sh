#!/usr/bin/env bash
# Start-up time and peak memory of our server beside the Node filesystem
# server and two floor programs. Usage: bench/startup.sh [--runs 20]
exec python3 "$(dirname "$0")/startup.py" "$@"
