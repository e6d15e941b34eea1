"""list_dir, recursive, over a tree of 200 000 entries: the round trip of one
tools/call through our server (median of a few runs) against
`find DIR -printf '%P\\n' > /dev/null`.

Usage: python3 bench/list_dir.py [--entries 200000] [--runs 5] [--dir PATH]
The tree is made once (bench/out/tree-<entries> unless --dir) and reused.
"""
import argparse
import os

from mcp_peer import OUT, mark_made, needs_making, print_race, race

FANOUT = (10, 10, 10)  # folders per level: 10 + 100 + 1000 folders
EXTENSIONS = (".txt", ".pdf", ".jpg", ".py", ".md", "")


def make_tree(top, entries):
    """Folders FANOUT deep, then files spread over every folder (top
    included) until the tree holds `entries` entries. Nothing hidden, no
    links: list_dir and find then see the same entries."""
    folders = [top]
    level = [top]
    for width in FANOUT:
        level = [os.path.join(parent, "dir_%02d" % i) for parent in level for i in range(width)]
        folders += level
    if entries < len(folders) - 1:
        raise SystemExit("a tree needs at least %d entries" % (len(folders) - 1))
    for folder in folders[1:]:
        os.makedirs(folder)
    for i in range(entries - (len(folders) - 1)):
        stem = "报告_%06d" % i if i % 10 == 0 else "file_%06d" % i
        name = os.path.join(folders[i % len(folders)], stem + EXTENSIONS[i % len(EXTENSIONS)])
        open(name, "w").close()


def ensure_tree(top, entries):
    if needs_making(top):
        print("making %d entries in %s ..." % (entries, top), flush=True)
        make_tree(top, entries)
        mark_made(top)


def listed_entries(text):
    """Entries in a listing text: "<dir>a\\nb</dir><file>c</file>"."""
    parts = text.count("</dir>") + text.count("</file>")
    return text.count("\n") + parts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", help="where the tree is made once and reused; a new folder "
                        "(default bench/out/tree-N)")
    args = parser.parse_args()
    top = os.path.abspath(args.dir or os.path.join(OUT, "tree-%d" % args.entries))
    ensure_tree(top, args.entries)

    text, ours, theirs = race("list_dir", {"folder_path": top, "recursive": True},
                              ["find", top, "-printf", "%P\n"], args.runs, cwd=top)
    print("list_dir recursive, %d entries listed (%.1f MiB of text), median of %d runs"
          % (listed_entries(text), len(text.encode()) / 2**20, args.runs))
    print()
    print_race(ours, theirs, "list_dir through the server (tools/call round trip)",
               "find DIR -printf '%P\\n' > /dev/null", target=1.5)


if __name__ == "__main__":
    main()
