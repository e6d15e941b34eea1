"""move_file of a whole tree across file systems: what flushing every copied
file and folder costs. The tree of list_dir.py (bench/out/tree-<entries>) is
copied to /dev/shm (a tmpfs, untimed) and moved from there by our server into
bench/out (a disk), against `cp -a` of the same tree without any flush and
`cp -a` followed by one `sync -f` (syncfs of the destination).

Usage: python3 bench/move.py [--entries 200000] [--runs 1]
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

from list_dir import ensure_tree
from mcp_peer import OUT, Peer, client_env, median_ms, release_binary

SHM = "/dev/shm"


def staged_source(tree):
    """A fresh copy of `tree` on the tmpfs; returns its path."""
    top = tempfile.mkdtemp(prefix="qelo-bench-move-", dir=SHM)
    src = os.path.join(top, "tree")
    subprocess.run(["cp", "-a", tree, src], check=True)
    return src


def drop(*paths):
    for path in paths:
        shutil.rmtree(path, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    if os.stat(SHM).st_dev == os.stat(OUT).st_dev:
        raise SystemExit("needs %s on another file system than %s" % (SHM, OUT))
    tree = os.path.join(OUT, "tree-%d" % args.entries)
    ensure_tree(tree, args.entries)

    ours, plain, synced = [], [], []
    home = tempfile.mkdtemp(prefix="qelo-bench-home-", dir=OUT)
    peer = Peer([release_binary()], cwd=OUT, env=client_env(home))
    try:
        peer.initialize()
        for _ in range(args.runs):
            src = staged_source(tree)
            dest = os.path.join(OUT, "moved-tree")
            subprocess.run(["sync"], check=True)
            text, is_error, seconds = peer.call_tool(
                "move_file", {"source_path": src, "destination_path": dest})
            if is_error:
                raise SystemExit("move_file failed: " + text[:300])
            ours.append(seconds)
            drop(dest, os.path.dirname(src))

            src = staged_source(tree)
            subprocess.run(["sync"], check=True)
            start = time.perf_counter()
            subprocess.run(["cp", "-a", src, dest], check=True)
            copied = time.perf_counter()
            subprocess.run(["sync", "-f", dest], check=True)
            done = time.perf_counter()
            plain.append(copied - start)
            synced.append(done - start)
            drop(dest, os.path.dirname(src))
        peer.close()
    finally:
        if peer.proc.poll() is None:
            peer.proc.kill()
        drop(home)
    print("move of %d entries from %s to %s, median of %d runs" % (args.entries, SHM, OUT, args.runs))
    print()
    print("| | ms |")
    print("|---|---:|")
    print("| move_file through the server (every file and folder flushed) | %.0f |" % median_ms(ours))
    print("| cp -a (nothing flushed) | %.0f |" % median_ms(plain))
    print("| cp -a, then sync -f (one syncfs) | %.0f |" % median_ms(synced))


if __name__ == "__main__":
    main()
