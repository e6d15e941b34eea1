"""The real desktop's calendar, read and written as the server must do it.

The calendar data service ties an opened calendar to the connection that
opened it (it closes the calendar when that connection goes away), so
OpenCalendar, Open and the request run on one connection: a command-line
call per step would not work. Run by tests/real_desktop.py with a Python that
has dbus-python, on the session bus of DBUS_SESSION_BUS_ADDRESS:

    real_desktop_calendar.py list [SOURCE_UID]             # JSON: iCalendar texts
    real_desktop_calendar.py create ICS [SOURCE_UID]       # JSON: the new uids
    real_desktop_calendar.py introspect [SOURCE_UID]       # JSON: path, bus, XML

SOURCE_UID is "system-calendar" (the personal calendar) unless given.
"""
import json
import sys

import dbus

FACTORY = "org.gnome.evolution.dataserver.Calendar8"
FACTORY_PATH = "/org/gnome/evolution/dataserver/CalendarFactory"
FACTORY_IFACE = "org.gnome.evolution.dataserver.CalendarFactory"
CALENDAR_IFACE = "org.gnome.evolution.dataserver.Calendar"
PERSONAL = "system-calendar"
# Seconds one call may take (the first opens the backend).
CALL_TIMEOUT = 20


def open_calendar(bus, source_uid):
    factory = dbus.Interface(bus.get_object(FACTORY, FACTORY_PATH), FACTORY_IFACE)
    path, bus_name = factory.OpenCalendar(source_uid, timeout=CALL_TIMEOUT)
    obj = bus.get_object(bus_name, path)
    calendar = dbus.Interface(obj, CALENDAR_IFACE)
    calendar.Open(timeout=CALL_TIMEOUT)
    return calendar, obj, str(path), str(bus_name)


def main(argv):
    command, rest = argv[0], argv[1:]
    bus = dbus.SessionBus()
    if command == "create":
        calendar, _, _, _ = open_calendar(bus, rest[1] if len(rest) > 1 else PERSONAL)
        uids = calendar.CreateObjects([rest[0]], dbus.UInt32(0), timeout=CALL_TIMEOUT)
        return [str(u) for u in uids]
    calendar, obj, path, bus_name = open_calendar(bus, rest[0] if rest else PERSONAL)
    if command == "list":
        return [str(o) for o in calendar.GetObjectList("#t", timeout=CALL_TIMEOUT)]
    if command == "introspect":
        xml = obj.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable")
        return {"path": path, "bus": bus_name, "xml": str(xml)}
    raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    json.dump(main(sys.argv[1:]), sys.stdout)
