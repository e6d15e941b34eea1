"""Runs a program where the user's runtime folder is a given one, the way a
systemd desktop session has it: in a private mount namespace, /run/user/<uid>
is a bind of RUNTIME_DIR (the session bus socket inside as "bus"). The
program gets exactly the environment this process was started with,
nothing added.
Needs root (a mount namespace of its own).

    user_runtime_namespace.py RUNTIME_DIR PROGRAM [ARGUMENT...]
"""
import ctypes
import os
import sys

CLONE_NEWNS = 0x00020000
MS_BIND = 4096
MS_REC = 16384
MS_PRIVATE = 1 << 18

libc = ctypes.CDLL(None, use_errno=True)


def check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def main(runtime_dir, program, *arguments):
    check(libc.unshare(CLONE_NEWNS), "unshare")
    # Nothing mounted here reaches the machine's own namespace.
    check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "making / private")
    check(libc.mount(b"tmpfs", b"/run/user", b"tmpfs", 0, b"mode=0755"), "tmpfs on /run/user")
    target = "/run/user/%d" % os.getuid()
    os.mkdir(target, 0o700)
    check(libc.mount(runtime_dir.encode(), target.encode(), None, MS_BIND, None),
          "binding " + runtime_dir)
    # The environment as this process was started with it: Python itself
    # may have added to os.environ (LC_CTYPE, by its C locale coercion).
    with open("/proc/self/environ", "rb") as f:
        given = dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)
    os.execve(program, [program, *arguments], given)


if __name__ == "__main__":
    main(*sys.argv[1:])
