"""The Debian package of the build under test: made with cpack, unpacked
into a temp root (what dpkg -x does) and its server run from there. The
module lies only in the installed module folder, so reading a PDF proves
the server finds it there."""
import glob
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Server

BUILD = os.path.dirname(os.path.abspath(harness.BIN))
CPACK_CONFIG = os.path.join(BUILD, "CPackConfig.cmake")
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "documents")
TOOLS = ("cmake", "cpack", "dpkg-deb", "dpkg-shlibdeps")


@unittest.skipUnless(os.path.exists(CPACK_CONFIG) and all(shutil.which(t) for t in TOOLS),
                     "needs the build's CPackConfig.cmake, cpack and dpkg-dev")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qelo-package-")
        out = os.path.join(cls.tmp, "out")
        # The binary and its module are built; the manual page may not be
        # when only some targets were.
        subprocess.run(["cmake", "--build", BUILD, "--target", "qelo_man_page"], check=True,
                       capture_output=True, timeout=120)
        made = subprocess.run(["cpack", "--config", CPACK_CONFIG, "-B", out],
                              capture_output=True, text=True, timeout=600)
        if made.returncode != 0:
            shutil.rmtree(cls.tmp)
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_name_and_depends(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                              text=True).stdout.strip()
        version = self.field("Version")
        self.assertRegex(version, r"^\d+\.\d+\.\d+$")
        self.assertEqual(os.path.basename(self.deb), "qelo-mcp-servers_%s_%s.deb" % (version, arch))
        self.assertEqual(self.field("Package"), "qelo-mcp-servers")
        depends = {d.strip().split()[0] for d in self.field("Depends").split(",")}
        # The C and C++ runtimes, the document readers' and the stand-in
        # desktop's libraries, as dpkg-shlibdeps finds them; the file
        # opener and the web tools' libraries, which are opened at run time.
        for prefix in ("libc6", "libstdc++6", "libpoppler-cpp", "libzip", "libpugixml",
                       "libfreexl", "libgumbo", "libdbus-1-3", "xdg-utils", "libcurl4",
                       "libuchardet0"):
            self.assertTrue(any(d.startswith(prefix) for d in depends), (prefix, depends))

    def test_layout(self):
        files = set()
        for folder, _, names in os.walk(self.root):
            files.update(os.path.relpath(os.path.join(folder, n), self.root) for n in names)
        self.assertLessEqual({
            "usr/bin/qelo-mcp-servers",
            "usr/lib/qelo-mcp-servers/qelo-document-readers.so",
            "usr/share/man/man1/qelo-mcp-servers.1.gz",
            "usr/share/doc/qelo-mcp-servers/README.md",
            "usr/share/doc/qelo-mcp-servers/LICENSE",
            "usr/share/doc/qelo-mcp-servers/copyright",
        }, files)
        # Modules and helper programs live in the module folder only.
        for path in files:
            self.assertRegex(path, r"^usr/(bin/qelo-mcp-servers$|lib/qelo-mcp-servers/|share/)")
        with gzip.open(os.path.join(self.root, "usr/share/man/man1/qelo-mcp-servers.1.gz"), "rt") as f:
            self.assertTrue(f.read().startswith(".TH QELO-MCP-SERVERS 1"))
        # Debian's machine-readable copyright file, made from LICENSE.
        with open(os.path.join(self.root, "usr/share/doc/qelo-mcp-servers/copyright")) as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 the qelo-mcp-servers authors\nLicense: Expat\n"
                      " Permission is hereby granted", copyright_text)
        self.assertIn("\n .\n THE SOFTWARE IS PROVIDED", copyright_text)

    def test_installed_server_answers_and_reads_a_pdf(self):
        binary = os.path.join(self.root, "usr/bin/qelo-mcp-servers")
        version = subprocess.run([binary, "--version"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertEqual(version, "qelo-mcp-servers %s\n" % self.field("Version"))
        s = Server(binary=binary)
        try:
            shutil.copyfile(os.path.join(DOCS, "three-pages.pdf"), s.path("a.pdf"))
            text = s.ok("read_document", {"document_path": "a.pdf"})
            self.assertEqual(text, "<document_content>ABC</document_content>")
            self.assertEqual(s.close(), 0)
        finally:
            s.cleanup()


if __name__ == "__main__":
    unittest.main()
