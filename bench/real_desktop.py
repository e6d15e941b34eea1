"""Start-up of the real-desktop test fixture (tests/real_desktop.py): wall
clock from the first bus starting to every daemon of the part answering on
its bus, and the time close() takes; median of N runs per part and for the
whole desktop.

Usage: python3 bench/real_desktop.py [--runs 5]
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests"))
import real_desktop as rd  # noqa: E402


def measure(parts, runs):
    up, down = [], []
    for _ in range(runs):
        desk = rd.RealDesktop(parts=parts)
        up.append(desk.start_seconds)
        started = time.monotonic()
        desk.close()
        down.append(time.monotonic() - started)
    return statistics.median(up), statistics.median(down)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    runs = parser.parse_args().runs
    missing = rd.missing_programs()
    if missing:
        sys.exit("not installed: %s (scripts/deps.sh test)" % ", ".join(missing))
    print("| parts | start (s) | close (s) |")
    print("|---|---:|---:|")
    for parts in [{p} for p in sorted(rd.ALL_PARTS)] + [rd.ALL_PARTS]:
        up, down = measure(parts, runs)
        name = "all" if parts == rd.ALL_PARTS else next(iter(parts))
        print("| %s | %.2f | %.2f |" % (name, up, down))


if __name__ == "__main__":
    main()
