"""get_file_metadata for 10 000 paths in one call through our server (the
tools/call round trip, median of a few runs) against one
`stat --format '%n %s %Z %Y' <paths> > /dev/null`.

Usage: python3 bench/metadata.py [--layout deep|flat] [--files 10000] [--runs 5]
deep: 10 000 paths picked from a tree of 200 000 files shaped
d07/sub0712/file042.txt (bench/out/metadata-deep); flat: 10 000 files, 100 to
a folder, a tenth with Chinese names (bench/out/metadata-<files>). Both are
made once and reused.
"""
import argparse
import json
import os
import random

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


DEEP_TOP, DEEP_SUB, DEEP_FILES = 20, 100, 100  # 200 000 files


def ensure_deep_tree(top, count):
    """A tree of DEEP_TOP x DEEP_SUB x DEEP_FILES files shaped
    d07/sub0712/file042.txt; returns `count` of their absolute paths, picked
    with a fixed seed so every run asks for the same ones."""
    def path(d, s, f):
        return os.path.join(top, "d%02d" % d, "sub%02d%02d" % (d, s), "file%03d.txt" % f)
    if needs_making(top):
        for d in range(DEEP_TOP):
            for s in range(DEEP_SUB):
                os.makedirs(os.path.dirname(path(d, s, 0)))
                for f in range(DEEP_FILES):
                    with open(path(d, s, f), "w") as out:
                        out.write("x" * (f % 37))
        mark_made(top)
    pick = random.Random(42)
    return [path(pick.randrange(DEEP_TOP), pick.randrange(DEEP_SUB), pick.randrange(DEEP_FILES))
            for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layout", choices=("deep", "flat"), default="deep")
    parser.add_argument("--files", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    if args.layout == "deep":
        paths = ensure_deep_tree(os.path.join(OUT, "metadata-deep"), args.files)
    else:
        paths = ensure_files(os.path.join(OUT, "metadata-%d" % args.files), args.files)

    text, ours, theirs = race("get_file_metadata", {"file_list": "\n".join(paths)},
                              ["stat", "--format", "%n %s %Z %Y", *paths], args.runs, cwd=OUT)
    records = json.loads(text)
    print("get_file_metadata, %d paths (%s layout) in one call (%d records, %d with an error), "
          "median of %d runs" % (len(paths), args.layout, len(records),
                                 sum("error" in r for r in records), args.runs))
    print()
    print_race(ours, theirs, "get_file_metadata through the server (tools/call round trip)",
               "stat --format '%n %s %Z %Y' <paths> > /dev/null", target=1.5)


if __name__ == "__main__":
    main()
