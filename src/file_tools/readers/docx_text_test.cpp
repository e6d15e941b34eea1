#include "file_tools/readers/docx_text.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"
#include "file_tools/readers/test_packages.h"
#include "file_tools/readers/xml_scan.h"

namespace qelo {
namespace {

struct Doc {
  std::string text;
  size_t paragraph_count;
};

Doc read(const std::string& data) {
  Doc doc;
  doc.paragraph_count = docx_text(data, doc.text);
  return doc;
}

std::string failure(const std::string& data) {
  return test::reader_failure([&] { read(data); });
}

TEST(DocxText, BodyParagraphsOfRealDocuments) {
  // python-docx: Title, an empty paragraph, Body, and a table.
  Doc doc = read(test::fixture("paragraphs.docx"));
  EXPECT_EQ(doc.text, "Title  Body");
  EXPECT_EQ(doc.paragraph_count, 3u);

  // LibreOffice: a heading, a hyperlink, a footnote, a tab and a line
  // break, a table, a text frame, a header and a footer.
  doc = read(test::fixture("writer.docx"));
  EXPECT_EQ(doc.text, "季度报告 见链接与粗体。 甲\t乙\n丙 End");
  EXPECT_EQ(doc.paragraph_count, 4u);
}

TEST(DocxText, RunsTheReaderSees) {
  Doc doc = read(test::docx_package(
      "<w:p><w:r><w:t xml:space=\"preserve\"> a </w:t></w:r>"
      "<w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink>"
      "<w:ins><w:r><w:t>+ins</w:t></w:r></w:ins><w:del><w:r><w:delText>del</w:delText></w:r></"
      "w:del>"
      "<w:r><w:fldChar/><w:instrText>PAGE</w:instrText></w:r>"
      "<w:sdt><w:sdtPr><w:alias/></w:sdtPr><w:sdtContent><w:r><w:t>|sdt</w:t></w:r></"
      "w:sdtContent></w:sdt>"
      "<w:r><w:tab/><w:t>x&amp;y</w:t><w:br w:type=\"page\"/><w:noBreakHyphen/>"
      "<w:drawing><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></w:drawing></"
      "w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:sdt><w:sdtContent><w:p><w:r><w:t>block control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
      "<w:p/><w:p><w:pPr/><w:r><w:t>end</w:t></w:r></w:p><w:sectPr/>"));
  EXPECT_EQ(doc.text, " a link+ins|sdt\tx&y\n-  end");
  EXPECT_EQ(doc.paragraph_count, 3u);
}

TEST(DocxText, Failures) {
  EXPECT_EQ(failure(test::fixture("legacy.doc")),
            "not a zip archive (or one cut short), so no Office Open XML package");
  EXPECT_EQ(failure(test::make_zip({{"x", "y"}})),
            "the package names no main document (_rels/.rels)");
  EXPECT_EQ(failure(test::make_zip(
                {test::main_rels("xl/workbook.xml"), {"xl/workbook.xml", "<workbook/>"}})),
            "'xl/workbook.xml' is not a word-processing document");
  EXPECT_EQ(failure(test::make_zip({test::main_rels("word/document.xml"),
                                    {"word/document.xml", "<w:document><w:body><w:p>"}})),
            "part 'word/document.xml' is not well-formed XML (it ends early)");
  EXPECT_EQ(failure(test::make_zip({test::main_rels("word/document.xml"),
                                    {"word/document.xml", "<w:document></w:body>"}})),
            "part 'word/document.xml' is not well-formed XML (mismatched </body>)");
  EXPECT_EQ(failure(test::make_zip({test::main_rels("word/document.xml")})),
            "the package has no part 'word/document.xml'");
}

// Deep nesting costs no recursion, and nesting beyond the bound is refused
// rather than tracked (millions of open elements would cost gigabytes).
TEST(DocxText, DeepNestingIsFollowedUpToTheBound) {
  auto nested = [](size_t levels) {
    std::string deep;
    for (size_t i = 0; i < levels; ++i) deep += "<w:hyperlink>";
    deep += "<w:r><w:t>deep</w:t></w:r>";
    for (size_t i = 0; i < levels; ++i) deep += "</w:hyperlink>";
    return test::docx_package("<w:p>" + deep + "</w:p>");
  };
  EXPECT_EQ(read(nested(kMaxXmlDepth - 10)).text, "deep");
  EXPECT_EQ(failure(nested(1000000)),
            "part 'word/document.xml' nests elements deeper than 4096 levels");
}

}  // namespace
}  // namespace qelo
