#!/usr/bin/env bash
# Makes the document fixtures of the reader tests. The results are
# committed, so tests and CI need none of the software used here; this
# script stays for reference and to remake them.
#
# Needs (Debian): libreoffice-writer libreoffice-calc libreoffice-impress
#   python3-docx python3-openpyxl
# Usage: tests/data/documents/make-fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
PY=/usr/bin/python3                 # Debian's python, where python3-docx lives
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lo() {                              # lo FILTER FILE : convert FILE into $work/out
  soffice "-env:UserInstallation=file://$work/profile" --headless \
    --convert-to "$1" --outdir "$work/out" "$2" >/dev/null 2>&1
}

# --- Writer: three pages A, B, C; and a document with all kinds of text
cat > "$work/three-pages.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p>A</text:p>
  <text:p text:style-name="P1">B</text:p>
  <text:p text:style-name="P1">C</text:p>
 </office:text></office:body>
</office:document>
EOF

cat > "$work/writer.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles/>
 <office:automatic-styles>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:page-layout style:name="pm1"><style:header-style/><style:footer-style/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Standard" style:page-layout-name="pm1">
   <style:header><text:p>页眉</text:p></style:header>
   <style:footer><text:p>页脚</text:p></style:footer>
  </style:master-page>
 </office:master-styles>
 <office:body><office:text>
  <text:h text:outline-level="1">季度报告</text:h>
  <text:p>见<text:a xlink:type="simple" xlink:href="https://example.com/">链接</text:a>与<text:span text:style-name="T1">粗体</text:span>。<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation><text:note-body><text:p>脚注</text:p></text:note-body></text:note></text:p>
  <text:p>甲<text:tab/>乙<text:line-break/>丙</text:p>
  <table:table table:name="T"><table:table-column/>
   <table:table-row><table:table-cell><text:p>表格</text:p></table:table-cell></table:table-row>
  </table:table>
  <text:p><draw:frame draw:name="F" text:anchor-type="paragraph" svg:width="4cm" svg:height="1cm"><draw:text-box><text:p>文本框</text:p></draw:text-box></draw:frame>End</text:p>
 </office:text></office:body>
</office:document>
EOF
lo pdf "$work/three-pages.fodt"
lo "docx:MS Word 2007 XML" "$work/writer.fodt"
lo "doc:MS Word 97" "$work/writer.fodt"
mv "$work/out/three-pages.pdf" three-pages.pdf
mv "$work/out/writer.docx" writer.docx
mv "$work/out/writer.doc" legacy.doc

# --- Impress: slide 1 a title T and an empty rectangle, slide 2 a text box X;
# a second deck with what gives no text (table, group, picture, connector, notes)
cat > "$work/slides.fodp" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:master-styles>
  <style:master-page style:name="Default"/>
 </office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="p1" draw:master-page-name="Default">
   <draw:frame presentation:class="title" svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>T</text:p></draw:text-box></draw:frame>
   <draw:custom-shape svg:x="2cm" svg:y="6cm" svg:width="5cm" svg:height="3cm"><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>
  </draw:page>
  <draw:page draw:name="p2" draw:master-page-name="Default">
   <draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="2cm"><draw:text-box><text:p>X</text:p></draw:text-box></draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document>
EOF
cat > "$work/shapes.fodp" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:master-styles><style:master-page style:name="Default"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="p1" draw:master-page-name="Default">
   <draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="4cm"><draw:text-box><text:p>第一段</text:p><text:p>second<text:line-break/>line</text:p></draw:text-box></draw:frame>
   <draw:frame svg:x="1cm" svg:y="6cm" svg:width="10cm" svg:height="3cm"><table:table><table:table-column/><table:table-row><table:table-cell><text:p>表格</text:p></table:table-cell></table:table-row></table:table></draw:frame>
   <draw:g><draw:custom-shape svg:x="12cm" svg:y="6cm" svg:width="3cm" svg:height="2cm"><text:p>组合</text:p><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape><draw:custom-shape svg:x="16cm" svg:y="6cm" svg:width="3cm" svg:height="2cm"><text:p>组合二</text:p><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape></draw:g>
   <draw:connector svg:x1="1cm" svg:y1="12cm" svg:x2="8cm" svg:y2="12cm"><text:p>连接线</text:p></draw:connector>
   <presentation:notes><draw:frame presentation:class="notes" svg:x="1cm" svg:y="1cm" svg:width="10cm" svg:height="5cm"><draw:text-box><text:p>备注</text:p></draw:text-box></draw:frame></presentation:notes>
  </draw:page>
  <draw:page draw:name="p2" draw:master-page-name="Default">
   <draw:custom-shape svg:x="2cm" svg:y="2cm" svg:width="6cm" svg:height="3cm"><text:p>椭圆</text:p><draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape>
  </draw:page>
 </office:presentation></office:body>
</office:document>
EOF
lo "pptx:Impress MS PowerPoint 2007 XML" "$work/slides.fodp"
lo "pptx:Impress MS PowerPoint 2007 XML" "$work/shapes.fodp"
mv "$work/out/slides.pptx" slides.pptx
mv "$work/out/shapes.pptx" shapes.pptx

# --- python-docx and openpyxl, then Calc's own XLSX and XLS of the sheet
"$PY" - <<'EOF'
import datetime
import docx
import openpyxl

d = docx.Document()
d.add_paragraph("Title")
d.add_paragraph("")
d.add_paragraph("Body")
d.add_table(rows=1, cols=1).cell(0, 0).text = "Cell"
d.core_properties.created = datetime.datetime(2024, 1, 1)
d.save("paragraphs.docx")

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "数据"
ws.append(["编号", "名称", "金额", "日期", "时间戳", "通过", None, "备注"])
ws.append([1, "苹果", 12.5, datetime.date(2024, 1, 31), datetime.datetime(2024, 1, 31, 8, 30), True, None, "a\nb"])
ws.append([2, "香蕉 Banana", None, datetime.date(2023, 12, 1), datetime.datetime(2023, 12, 1, 0, 0), False, None, None])
ws.append([])
ws.append([4, None, -3, None, None, None, None, "第四行"])
ws["C2"].number_format = "0.00"
ws["E2"].number_format = "yyyy-mm-dd hh:mm:ss"
ws["E3"].number_format = "yyyy-mm-dd hh:mm:ss"
wb.create_sheet("第二页").append(["不读"])
wb.properties.created = datetime.datetime(2024, 1, 1)
wb.save("openpyxl.xlsx")
EOF
lo "xlsx:Calc MS Excel 2007 XML" openpyxl.xlsx
lo "xls:MS Excel 97" openpyxl.xlsx
mv "$work/out/openpyxl.xlsx" calc.xlsx
mv "$work/out/openpyxl.xls" calc.xls

# --- broken and plain-text files
"$PY" - <<'EOF'
import struct, zipfile, zlib

# The first half of a real package.
data = open("paragraphs.docx", "rb").read()
open("truncated.docx", "wb").write(data[: len(data) // 2])

# A package whose main part declares 4 GiB; its data holds a few bytes.
def bomb(name, declared):
    body = zlib.compress(b"<w:document/>")[2:-4]
    crc = zlib.crc32(b"<w:document/>")
    rels = (b'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/'
            b'package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.'
            b'openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
            b'Target="word/document.xml"/></Relationships>')
    entries, out = [], b""
    for entry, payload, size, crc32 in [("_rels/.rels", zlib.compress(rels)[2:-4], len(rels),
                                          zlib.crc32(rels)),
                                         ("word/document.xml", body, declared, crc)]:
        n = entry.encode()
        entries.append((n, len(out), payload, size, crc32))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc32, len(payload),
                           size, len(n), 0) + n + payload
    cd = b""
    for n, offset, payload, size, crc32 in entries:
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc32,
                          len(payload), size, len(n), 0, 0, 0, 0, 0, offset) + n
    out += cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                            len(cd), len(out), 0)
    open(name, "wb").write(out)

bomb("bomb.docx", 0xFFFFFFFE)

open("gbk.txt", "wb").write("中文文本\r\n第二行：GBK 编码\r\n".encode("gbk"))
open("bom.md", "wb").write("\ufeff# 标题\nUTF-8 with BOM\n".encode("utf-8"))
open("crlf.txt", "wb").write(b"one\r\ntwo\rthree\n\r\nfour")
open("binary.txt", "wb").write(b"\x00\x01bad \x80\xff bytes")
EOF
ls -l
