"""Start-up of the desktop layer: the version file is read first, before the
log exists, and no bus is touched until a tool needs one; the libraries
that only some tools need are mapped on their first use."""
import os
import shutil
import tempfile
import unittest

from desktop_fixture import Desktop
from harness import Server, read_text

LAZY = ("libdbus-1.so", "libsystemd.so", "libcurl.so", "libuchardet.so", "libpoppler",
        "qelo-document-readers.so")


def mapped(pid, names):
    """The entries of `names` that occur in the process's memory map."""
    with open("/proc/%d/maps" % pid) as f:
        text = f.read()
    return {n for n in names if n in text}


class VersionFileAtStartUp(unittest.TestCase):
    def start(self, env):
        s = Server(env=env, initialize=False)
        self.addCleanup(s.cleanup)
        self.assertEqual(s.close(), 0)
        return s

    def test_missing_version_file_goes_bare_to_stderr_before_the_log(self):
        missing = "/nonexistent-qelo/tarvik-version"
        s = self.start({"QELO_VERSION_FILE": missing,
                        "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent-qelo/bus"})
        lines = s.stderr.splitlines()
        self.assertEqual(lines[0], "Failed to get system version: [Errno 2] No such file or "
                                   "directory: '%s'" % missing)
        # The formatted log lines follow; the version line is not in the file,
        # and no bus was connected (no connection failure logged).
        self.assertTrue(all(" - " in line for line in lines[1:]), lines)
        log = read_text(s.log_path)
        self.assertNotIn("Failed to get system version", log)
        self.assertNotIn("DBus", log)

    def test_readable_version_file_writes_nothing(self):
        folder = tempfile.mkdtemp(prefix="qelo-e2e-")
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "tarvik-version")
        with open(path, "w") as f:
            f.write("Version=34\n")
        s = self.start({"QELO_VERSION_FILE": path})
        self.assertNotIn("Failed to get system version", s.stderr)


class LibrariesOnFirstUse(unittest.TestCase):
    def test_desktop_web_and_reader_libraries_wait_for_their_tools(self):
        with Desktop() as desktop:
            s = Server(env=desktop.env())
            self.addCleanup(s.cleanup)
            self.assertEqual(len(s.request("tools/list")["result"]["tools"]), 35)
            self.assertEqual(mapped(s.proc.pid, LAZY), set())
            self.assertEqual(s.ok("bluetooth_status", {"on": True}), "蓝牙已开启")
            self.assertEqual(mapped(s.proc.pid, LAZY), {"libdbus-1.so", "libsystemd.so"})
            self.assertEqual(s.close(), 0)


if __name__ == "__main__":
    unittest.main()
