"""get_file_metadata for 10 000 paths in one call through our server (the
tools/call round trip, median of a few runs) against one
`stat --format '%n %s %Z %Y' <paths> > /dev/null`.

Usage: python3 bench/metadata.py [--files 10000] [--runs 5]
The files are made once in bench/out/metadata-<files> and reused.
"""
import argparse
import json
import os

from mcp_peer import OUT, mark_made, needs_making, print_race, race

PER_FOLDER = 100
EXTENSIONS = (".jpg", ".mp3", ".mp4", ".desktop", ".pdf", ".cpp", ".xlsx", "")


def ensure_files(top, count):
    """`count` files, PER_FOLDER to a folder, a tenth with Chinese names (the
    answer escapes them), extensions of every type class; returns their
    absolute paths."""
    paths = []
    for i in range(count):
        stem = "报告_%05d" % i if i % 10 == 0 else "file_%05d" % i
        paths.append(os.path.join(top, "d%03d" % (i // PER_FOLDER),
                                  stem + EXTENSIONS[i % len(EXTENSIONS)]))
    if needs_making(top):
        for path in paths:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("x" * (len(path) % 97))
        mark_made(top)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    paths = ensure_files(os.path.join(OUT, "metadata-%d" % args.files), args.files)

    text, ours, theirs = race("get_file_metadata", {"file_list": "\n".join(paths)},
                              ["stat", "--format", "%n %s %Z %Y", *paths], args.runs, cwd=OUT)
    records = json.loads(text)
    print("get_file_metadata, %d paths in one call (%d records, %d with an error), "
          "median of %d runs" % (len(paths), len(records),
                                 sum("error" in r for r in records), args.runs))
    print()
    print_race(ours, theirs, "get_file_metadata through the server (tools/call round trip)",
               "stat --format '%n %s %Z %Y' <paths> > /dev/null", target=2)


if __name__ == "__main__":
    main()
