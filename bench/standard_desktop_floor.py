"""The daemons' own cost, for bench/standard_desktop.py: the same changes
made in one process over one kept connection (GIO through PyGObject, which
python3-dbusmock brings), with no server and no process per call. Run by
the system's Python with the fixture's environment; prints the median
milliseconds per change as JSON: {"power": ..., "font": ...}.

Usage: /usr/bin/python3 bench/standard_desktop_floor.py CALLS
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from median_time import timed  # noqa: E402

POWER = "net.hadess.PowerProfiles"
POWER_PATH = "/net/hadess/PowerProfiles"


def main():
    calls = int(sys.argv[1])
    system = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    profiles = ("performance", "power-saver")

    def set_profile(i):
        system.call_sync(POWER, POWER_PATH, "org.freedesktop.DBus.Properties", "Set",
                         GLib.Variant("(ssv)", (POWER, "ActiveProfile",
                                                GLib.Variant("s", profiles[i % 2]))),
                         None, Gio.DBusCallFlags.NONE, -1, None)

    settings = Gio.Settings.new("org.gnome.desktop.interface")
    sizes = (14, 16)

    def set_font(i):
        settings.set_double("text-scaling-factor", sizes[i % 2] / 11)
        Gio.Settings.sync()

    print(json.dumps({"power": timed(set_profile, calls), "font": timed(set_font, calls)}))


if __name__ == "__main__":
    main()
