#!/usr/bin/env bash
# read_document on the document corpus against the peers' figures.
# Usage: bench/documents.sh [--runs 5] [--corpus DIR] [--peers DIR]
exec python3 "$(dirname "$0")/documents.py" "$@"
