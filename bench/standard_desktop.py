"""The desktop tools on a standard desktop (tests/real_desktop.py): one tool
call through the server (a counterpart call on the bus, or a GNOME setting
written in-process through GIO) next to the same change made by spawning
busctl, gdbus or gsettings per call, the way a script would. Median
milliseconds per call over N calls; prints a Markdown table, asserts
nothing. A tool call is measured from the request's line written to its
answer read, so it includes the protocol round trip and the route's
NameHasOwner; a write that changes a value includes the daemon's own work
(dconf-service writes its database file before it acknowledges).

Usage: python3 bench/standard_desktop.py [--calls 50]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import real_desktop as rd  # noqa: E402
from harness import Server  # noqa: E402


def timed(step, calls):
    """Median milliseconds of step(i) over `calls` runs (after one warm-up)."""
    step(-1)
    times = []
    for i in range(calls):
        start = time.perf_counter()
        step(i)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def spawn(env, *argv):
    subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=50)
    calls = parser.parse_args().calls
    rows = []
    with rd.RealDesktop(parts={"power", "settings"}) as desk:
        env = desk.env()
        server = Server(env=env)
        try:
            modes = ("performance", "powersave")
            profiles = ("performance", "power-saver")
            rows.append(("performance mode (power-profiles-daemon, system bus)",
                         timed(lambda i: server.ok("performance_mode_switch",
                                                   {"mode": modes[i % 2], "is_open": True}),
                               calls),
                         "busctl set-property",
                         timed(lambda i: spawn(env, "busctl", "--address=" + desk.system_address,
                                               "set-property", rd.POWER, rd.POWER_PATH, rd.POWER,
                                               "ActiveProfile", "s", profiles[i % 2]), calls),
                         "gdbus call Set",
                         timed(lambda i: spawn(
                             dict(env, DBUS_SYSTEM_BUS_ADDRESS=desk.system_address), "gdbus",
                             "call", "--system", "--dest", rd.POWER, "--object-path",
                             rd.POWER_PATH, "--method", "org.freedesktop.DBus.Properties.Set",
                             rd.POWER, "ActiveProfile", "<'%s'>" % profiles[i % 2]), calls)))
            sizes = (14, 16)
            rows.append(("font size (GSettings through dconf)",
                         timed(lambda i: server.ok("system_font_size", {"size": sizes[i % 2]}),
                               calls),
                         "gsettings set",
                         timed(lambda i: spawn(env, "gsettings", "set",
                                               "org.gnome.desktop.interface",
                                               "text-scaling-factor", str(sizes[i % 2] / 11)),
                               calls),
                         "", None))
            server.ok("performance_mode_switch", {"mode": "balance", "is_open": True})
            rows.append(("performance mode, already set (the reads alone)",
                         timed(lambda i: server.ok("performance_mode_switch",
                                                   {"mode": "balance", "is_open": True}), calls),
                         "busctl get-property",
                         timed(lambda i: spawn(env, "busctl", "--address=" + desk.system_address,
                                               "get-property", rd.POWER, rd.POWER_PATH, rd.POWER,
                                               "ActiveProfile"), calls),
                         "", None))
            rows.append(("font size read (size 0)",
                         timed(lambda i: server.ok("system_font_size", {"size": 0}), calls),
                         "gsettings get",
                         timed(lambda i: spawn(env, "gsettings", "get",
                                               "org.gnome.desktop.interface",
                                               "text-scaling-factor"), calls),
                         "", None))
        finally:
            server.cleanup()
    print("| change | tool call (ms) | spawned | ms | spawned | ms |")
    print("|---|---:|---|---:|---|---:|")
    for name, ours, p1, t1, p2, t2 in rows:
        print("| %s | %.2f | %s | %.2f (%.0fx) | %s | %s |" % (
            name, ours, p1, t1, t1 / ours, p2, "%.2f (%.0fx)" % (t2, t2 / ours) if t2 else ""))


if __name__ == "__main__":
    main()
