"""Start-up: wall clock from process start to the tools/list answer
(initialize, initialized, tools/list, the way a client starts a server) and
peak RSS (VmHWM just before stdin closes), median of N runs, for our server,
the official Node filesystem server and two floor programs.

Usage: python3 bench/startup.py [--runs 20]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile

from mcp_peer import OUT, ROOT, Peer, client_env, release_binary, verdict

NODE_DIR = os.path.join(ROOT, "bench", "node")
FS_SERVER = os.path.join(NODE_DIR, "node_modules", "@modelcontextprotocol", "server-filesystem")
FLOOR_SRC = os.path.join(ROOT, "bench", "floor", "floor.cpp")


def node_server():
    if not os.path.isdir(FS_SERVER):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                       cwd=NODE_DIR, check=True)
    return os.path.join(FS_SERVER, "dist", "index.js")


def peer_versions():
    node = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()
    with open(os.path.join(FS_SERVER, "package.json")) as f:
        fs_version = json.load(f)["version"]
    return "node %s, server-filesystem %s" % (node, fs_version)


def floor_program(name, defines=(), packages=()):
    """Builds bench/floor/floor.cpp into bench/out/<name> when stale."""
    exe = os.path.join(OUT, name)
    if os.path.exists(exe) and os.path.getmtime(exe) >= os.path.getmtime(FLOOR_SRC):
        return exe
    flags = []
    if packages:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", *packages], check=True,
                               capture_output=True, text=True).stdout.split()
    subprocess.run(["g++", "-O2", "-std=c++20", *defines, FLOOR_SRC, "-o", exe, *flags],
                   check=True)
    return exe


def one_start(argv, folder):
    """(seconds to the tools/list answer, peak RSS in MiB) of one start."""
    peer = Peer(argv, cwd=folder, env=client_env(os.path.join(folder, "home")))
    peer.initialize()
    answer, _ = peer.request("tools/list")
    seconds = peer.answered_at - peer.started
    if "tools" not in answer.get("result", {}):
        raise RuntimeError("%s: no tools in %r" % (argv[0], answer))
    rss = peer.peak_rss_mib()
    if peer.close() != 0:
        raise RuntimeError("%s ended with status %d" % (argv[0], peer.proc.returncode))
    return seconds, rss


def report(runs, count):
    """Prints the Markdown table, the targets and the distance to the floors."""
    rows = [(name, statistics.median(s for s, _ in figures) * 1000,
             statistics.median(r for _, r in figures)) for name, figures in runs.items()]
    ours_ms, ours_rss = rows[0][1], rows[0][2]
    print("Start-up to the tools/list answer, median of %d runs (%s)" % (count, peer_versions()))
    print()
    print("| program | ms | peak RSS MiB | time / ours | RSS / ours |")
    print("|---|---:|---:|---:|---:|")
    for name, ms, rss in rows:
        print("| %s | %.1f | %.1f | %.2f | %.2f |" % (name, ms, rss, ms / ours_ms, rss / ours_rss))
    print()
    node_ms, node_rss = rows[1][1], rows[1][2]
    print("Node / ours, time: %.1fx (target at least 20x: %s)"
          % (node_ms / ours_ms, verdict(node_ms >= 20 * ours_ms)))
    print("ours / Node, memory: %.2f (target at most 0.25: %s)"
          % (ours_rss / node_rss, verdict(ours_rss <= 0.25 * node_rss)))
    for name, ms, rss in rows[2:]:
        print("ours - %s: %+.1f ms, %+.1f MiB" % (name, ours_ms - ms, ours_rss - rss))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qelo-startup-", dir=OUT)
    os.makedirs(os.path.join(work, "home"))
    peers = [
        ("qelo-mcp-servers (release)", [release_binary()]),
        ("Node server-filesystem", ["node", node_server(), work]),
        ("floor: read + nlohmann JSON", [floor_program("floor-json")]),
        ("floor: + libcurl + poppler-cpp",
         [floor_program("floor-libs", ["-DFLOOR_LINK_LIBS"], ["libcurl", "poppler-cpp"])]),
    ]
    try:
        runs = {name: [] for name, _ in peers}
        for i in range(args.runs + 2):  # two warm-up rounds, not counted
            for name, argv in peers:  # interleaved, so drift hits all alike
                figures = one_start(argv, work)
                if i >= 2:
                    runs[name].append(figures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report(runs, args.runs)


if __name__ == "__main__":
    main()
