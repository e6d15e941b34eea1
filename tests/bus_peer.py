"""A peer on a private session bus for the end-to-end suites, run with a
Python that has dbus-python (real_desktop.mock_python()):

    bus_peer.py ADDRESS player STATUS NAME...
        owns NAME... and answers as an MPRIS player whose PlaybackStatus is
        STATUS: every other call gets an empty reply and is written to
        stdout as "NAME Member" (the name it was sent to). Commands on
        stdin, each answered "ok": "toggle NAME N" gives NAME up and takes
        it back N times; "release NAME"; "own NAME".
    bus_peer.py ADDRESS reply SIGNATURE SIZE NAME...
        owns NAME... and answers every call with one value of SIGNATURE
        ("ay": SIZE bytes; "aay": SIZE empty byte arrays).

It prints "ready" once its names are owned.
"""
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

MPRIS_PLAYER = "org.mpris.MediaPlayer2.Player"


def value_of(signature, size):
    if signature == "ay":
        return dbus.ByteArray(b"x" * size)
    if signature == "aay":
        return dbus.Array([dbus.ByteArray(b"")] * size, signature="ay")
    raise ValueError("unknown signature " + signature)


def player_answer(status):
    def answer(message):
        if message.get_member() == "Get" and message.get_args_list()[1:] == ["PlaybackStatus"]:
            return [("v", dbus.String(status, variant_level=1))]
        if message.get_interface() == MPRIS_PLAYER:
            print(message.get_destination(), message.get_member(), flush=True)
        return []
    return answer


def take(bus, name):
    bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)


def follow_commands(bus):
    def on_line(source, _):
        line = source.readline()
        if not line:
            return False
        command, name, *rest = line.split()
        if command == "toggle":
            for _ in range(int(rest[0])):
                bus.release_name(name)
                take(bus, name)
        elif command == "release":
            bus.release_name(name)
        elif command == "own":
            take(bus, name)
        print("ok", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)


def main():
    address, role = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    if role == "player":
        answer, names = player_answer(sys.argv[3]), sys.argv[4:]
        follow_commands(bus)
    else:
        body = [(sys.argv[3], value_of(sys.argv[3], int(sys.argv[4])))]
        answer, names = (lambda message: body), sys.argv[5:]

    def on_message(_, message):
        if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        reply = dbus.lowlevel.MethodReturnMessage(message)
        for signature, value in answer(message):
            reply.append(value, signature=signature)
        bus.send_message(reply)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    bus.add_message_filter(on_message)
    for name in names:
        take(bus, name)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
