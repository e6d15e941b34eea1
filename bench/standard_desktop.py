"""The desktop tools on a standard desktop (tests/real_desktop.py): one tool
call through the server (a counterpart call on the bus, or a GNOME setting
written in-process through GIO) next to the same change made by spawning
busctl, gdbus or gsettings per call, the way a script would. Median
milliseconds per call over N calls; prints a Markdown table, asserts
nothing. A tool call is measured from the request's line written to its
answer read, so it includes the protocol round trip and the route's
NameHasOwner; a write that changes a value includes the daemon's own work
(dconf-service writes its database file before it acknowledges).

The writes are also made in one process over one kept connection
(bench/standard_desktop_floor.py): that is the daemon's own cost, which no
client can go below; what is left over is the client's own cost, compared
in the second table.

Usage: python3 bench/standard_desktop.py [--calls 50]
"""
import argparse
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import real_desktop as rd  # noqa: E402
from harness import Server  # noqa: E402
from median_time import timed  # noqa: E402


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
            python = rd.mock_python()
            floor = json.loads(subprocess.run(
                [python, os.path.join(ROOT, "bench", "standard_desktop_floor.py"), str(calls)],
                env=dict(env, DBUS_SYSTEM_BUS_ADDRESS=desk.system_address), check=True,
                capture_output=True, text=True).stdout) if python else None
        finally:
            server.cleanup()
    print("| change | tool call (ms) | spawned | ms | spawned | ms |")
    print("|---|---:|---|---:|---|---:|")
    for name, ours, p1, t1, p2, t2 in rows:
        print("| %s | %.2f | %s | %.2f (%.0fx) | %s | %s |" % (
            name, ours, p1, t1, t1 / ours, p2, "%.2f (%.0fx)" % (t2, t2 / ours) if t2 else ""))
    if not floor:
        return
    print()
    print("| write | daemon alone (ms) | tool call beyond it | spawned beyond it |")
    print("|---|---:|---:|---:|")
    for (name, ours, _, spawned, _, _), key in zip(rows[:2], ("power", "font")):
        print("| %s | %.2f | %.2f | %.2f (%.0fx) |" % (
            name, floor[key], ours - floor[key], spawned - floor[key],
            (spawned - floor[key]) / max(ours - floor[key], 0.01)))


if __name__ == "__main__":
    main()
