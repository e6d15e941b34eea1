"""Hostile inputs through the real binary: every bound holds as a size or a
count, and the server goes on serving."""
import json
import os
import re
import unittest

from harness import ServerTest, read_text
from pdf_fixture import shared_stream_pdf

STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - [\w.]+ - (INFO|WARNING|ERROR) - ")


class LogEntries(ServerTest):
    def test_arguments_can_neither_forge_nor_inflate_log_lines(self):
        s = self.s
        forged = "x\n2025-01-01 00:00:00,000 - server - ERROR - forged\r\x1b[2J"
        self.assertEqual(s.fail("read_document", {"document_path": forged}),
                         "文件不存在: " + forged)
        huge = "/nonexistent/" + "文" * (4 << 20)  # 12 MiB of text in one path
        s.fail("read_document", {"document_path": huge})
        s.ok("list_dir", {"folder_path": "."})  # still serving
        lines = read_text(s.log_path).splitlines()
        for line in lines:
            self.assertRegex(line, STAMP)
            self.assertLess(len(line.encode()), 70 << 10)
        self.assertTrue(any("x\\n2025-01-01 00:00:00,000 - server - ERROR - forged\\r\\u001b[2J"
                            in line for line in lines))
        self.assertTrue(any(line.endswith("...[共 %d 字节]" % (len(huge.encode()) + 10))
                            or "...[共 " in line for line in lines))
        self.assertLess(os.path.getsize(s.log_path), 1 << 20)


if __name__ == "__main__":
    unittest.main()


# AddressSanitizer's shadow memory and quarantine (256 MiB by default) add
# to every peak: bounds asserted on a sanitized server are scaled by this.
RSS_FACTOR = 3 if "ASAN_OPTIONS" in os.environ else 1


def rss_bound_kib(mib):
    """`mib` MiB as KiB, scaled for a sanitized server."""
    return (mib << 10) * RSS_FACTOR


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def minimal_pdf(pages, text_lines):
    """A PDF whose `pages` pages all share one content stream of
    `text_lines` lines of text."""
    line = b"(" + b"abcdefghijklmnopqrstuvwxyz0123456789" * 3 + b") ' "
    content = b"BT /F1 2 Tf 2.4 TL 5 840 Td " + line * text_lines + b"ET"
    return shared_stream_pdf(pages, content, media_box=b"0 0 600 850")


def wide_xlsx(path, rows, width):
    """A workbook whose first column holds one text `width` characters wide
    and `rows` rows of numbers beside a second column: a few hundred KB
    that would render to rows x width (the first column is padded)."""
    import zipfile
    cells = ['<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c></row>',
             '<row r="2"><c r="A2" t="inlineStr"><is><t>%s</t></is></c></row>' % ("w" * width)]
    cells += ['<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>1</v></c></row>' % (r, r, r, r)
              for r in range(3, rows + 3)]
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             "<sheetData>" + "".join(cells) + "</sheetData></worksheet>")
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/'
                   '2006/relationships"><Relationship Id="r1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % rel)
        z.writestr("xl/workbook.xml", '<workbook xmlns="http://schemas.openxmlformats.org/'
                   'spreadsheetml/2006/main" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" '
                   'r:id="rS"/></sheets></workbook>' % rel)
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxml'
                   'formats.org/package/2006/relationships"><Relationship Id="rS" '
                   'Type="%s/worksheet" Target="worksheets/s1.xml"/></Relationships>' % rel)
        z.writestr("xl/worksheets/s1.xml", sheet)


class AnswerBound(ServerTest):
    """Texts that would not fit one answer fail in the tool's own form, and
    producers that can tell early stop early."""

    LIMIT = 10485760 - 65536

    def assertRefused(self, tool, args, prefix, what, peak_mib=512):
        s = self.s
        s.send({"jsonrpc": "2.0", "id": 7, "method": "tools/call",
                "params": {"name": tool, "arguments": args}})
        line = s.read_line(timeout=120)
        self.assertLessEqual(len(line) + 1, 10485760)
        result = json.loads(line)["result"]
        self.assertTrue(result["isError"])
        text = result["content"][0]["text"]
        self.assertTrue(text.startswith(prefix), text)
        self.assertIn(what + "过大: ", text)
        self.assertIn("超过单条消息上限 %d 字节" % self.LIMIT, text)
        self.assertLess(peak_rss_kib(s.proc.pid), peak_mib << 10)
        self.assertEqual(s.request("ping")["result"], {})

    def test_text_documents_whose_answer_would_not_fit(self):
        s = self.s
        with open(s.path("near.txt"), "wb") as f:
            f.write(b"a" * 10485660)  # under the tool's own 10 MiB limit
        with open(s.path("breaks.log"), "wb") as f:
            f.write(b"\n" * (5 << 20))  # each written as two bytes
        self.assertRefused("read_document", {"document_path": "near.txt"}, "读取文档失败: ", "文档内容")
        self.assertRefused("read_document", {"document_path": "breaks.log"}, "读取文档失败: ", "文档内容")
        with open(s.path("fits.txt"), "wb") as f:
            f.write(b"b" * (9 << 20))
        self.assertEqual(len(s.ok("read_document", {"document_path": "fits.txt"})), (9 << 20) + 37)

    def test_pdf_pages_stop_at_the_bound(self):
        with open(self.s.path("pages.pdf"), "wb") as f:
            f.write(minimal_pdf(4000, 340))  # about 37 KB of text a page
        self.assertRefused("read_document", {"document_path": "pages.pdf"}, "读取文档失败: ", "文档内容")
        log = read_text(self.s.log_path)
        self.assertNotIn("成功读取PDF文件", log)

    def test_a_sheet_is_refused_before_it_is_rendered(self):
        wide_xlsx(self.s.path("wide.xlsx"), 60000, 3000)  # would render to about 180 MB
        s = self.s
        s.send({"jsonrpc": "2.0", "id": 8, "method": "tools/call",
                "params": {"name": "read_document", "arguments": {"document_path": "wide.xlsx"}}})
        reply = json.loads(s.read_line(timeout=120))
        text = reply["result"]["content"][0]["text"]
        self.assertTrue(reply["result"]["isError"])
        self.assertRegex(text, r"^读取文档失败: 读取Excel文件失败: the sheet renders to \d+ bytes of "
                               r"text, more than the limit of \d+ bytes$")
        self.assertLess(peak_rss_kib(s.proc.pid), 256 << 10)

    def test_listing_stops_as_the_walk_passes_the_bound(self):
        s = self.s
        # Each level links twice to the next: 2^40 paths below the top.
        top = s.path("fan")
        os.mkdir(top)
        for level in range(40):
            os.mkdir(os.path.join(top, "l%d" % (level + 1)))
        for level in range(40):
            here = top if level == 0 else os.path.join(top, "l%d" % level)
            for name in ("x", "y"):
                os.symlink(os.path.join(top, "l%d" % (level + 1)), os.path.join(here, name))
        self.assertRefused("list_dir", {"folder_path": "fan", "recursive": True},
                           "列出文件夹内容失败: ", "文件列表", peak_mib=256)
