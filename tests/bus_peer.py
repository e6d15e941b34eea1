"""A peer on a private session bus for the end-to-end suites, run with a
Python that has dbus-python (real_desktop.mock_python()):

    bus_peer.py ADDRESS player STATUS NAME...
        owns NAME... and answers as an MPRIS player whose PlaybackStatus is
        STATUS; every other call gets an empty reply and is written to
        stdout as "NAME Member" (the name it was sent to).
    bus_peer.py ADDRESS reply SIGNATURE SIZE NAME...
        owns NAME... and answers every call with one value of SIGNATURE
        ("ay": SIZE bytes; "aay": SIZE empty byte arrays; "s": a text of
        SIZE bytes).
    bus_peer.py ADDRESS handover NAME
        owns NAME, then reads commands from stdin: "toggle N" gives the name
        up and takes it back N times, "release" gives it up; each answers
        "ok".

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
    if signature == "s":
        return "x" * size
    raise ValueError("unknown signature " + signature)


def serve(bus, answer):
    """Answers every method call with answer(message) (a list of
    (signature, value)); the loop never ends."""
    def on_message(_, message):
        if message.get_type() != 1:  # method call
            return
        reply = dbus.lowlevel.MethodReturnMessage(message)
        for signature, value in answer(message):
            reply.append(value, signature=signature)
        bus.send_message(reply)

    bus.add_message_filter(on_message)
    GLib.MainLoop().run()


def main():
    address, role = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    if role == "player":
        status, names = sys.argv[3], sys.argv[4:]
    elif role == "reply":
        signature, size, names = sys.argv[3], int(sys.argv[4]), sys.argv[5:]
        body = [(signature, value_of(signature, size))]
    else:
        names = [sys.argv[3]]
    for name in names:
        bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    print("ready", flush=True)

    if role == "player":
        def answer(message):
            if message.get_member() == "Get" and message.get_args_list()[1:] == ["PlaybackStatus"]:
                return [("v", dbus.String(status, variant_level=1))]
            if message.get_interface() == MPRIS_PLAYER:
                print(message.get_destination(), message.get_member(), flush=True)
            return []
        serve(bus, answer)
    elif role == "reply":
        serve(bus, lambda message: body)
    else:
        for line in sys.stdin:
            command = line.split()
            for _ in range(int(command[1]) if command[0] == "toggle" else 0):
                bus.release_name(names[0])
                bus.request_name(names[0], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
            if command[0] == "release":
                bus.release_name(names[0])
            print("ok", flush=True)


if __name__ == "__main__":
    main()
