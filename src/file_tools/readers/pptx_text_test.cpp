#include "file_tools/readers/pptx_text.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"
#include "file_tools/readers/test_packages.h"

namespace qelo {
namespace {

struct Deck {
  std::string text;
  size_t slide_count;
};

Deck read(const std::string& data) {
  Deck deck;
  deck.slide_count = pptx_text(data, deck.text);
  return deck;
}

std::string slide(const std::string& tree) {
  return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree><p:nvGrpSpPr/>" + tree +
         "</p:spTree></p:cSld></p:sld>";
}

std::string shape(const std::string& paragraphs) {
  return "<p:sp><p:nvSpPr/><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
}

/// A presentation listing `ids` (relationship ids) in its slide list, with
/// slide parts sN.xml reached by relationship rIdN.
std::string deck(const std::vector<int>& ids, const std::vector<std::string>& slides) {
  std::string list;
  for (int id : ids)
    list +=
        "<p:sldId id=\"" + std::to_string(255 + id) + "\" r:id=\"rId" + std::to_string(id) + "\"/>";
  test::Entries entries = {
      test::main_rels("ppt/presentation.xml"),
      {"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>" + list +
                                   "</p:sldIdLst></p:presentation>"}};
  std::vector<std::vector<std::string>> rels;
  for (size_t i = 0; i < slides.size(); ++i) {
    std::string n = std::to_string(i + 1);
    rels.push_back({"rId" + n, "slide", "slides/s" + n + ".xml"});
    entries.push_back({"ppt/slides/s" + n + ".xml", slides[i]});
  }
  entries.push_back({"ppt/_rels/presentation.xml.rels", test::relationships(rels)});
  return test::make_zip(entries);
}

TEST(PptxText, RealPresentations) {
  // Slide 1: a title T and an empty rectangle; slide 2: a text box X.
  Deck deck_text = read(test::fixture("slides.pptx"));
  EXPECT_EQ(deck_text.text, "T  X");
  EXPECT_EQ(deck_text.slide_count, 2u);

  // A text box of two paragraphs (one with a line break), then a table, a
  // group, a connector and notes, which give nothing; slide 2 an ellipse.
  deck_text = read(test::fixture("shapes.pptx"));
  EXPECT_EQ(deck_text.text, "第一段\nsecond\nline 椭圆");
  EXPECT_EQ(deck_text.slide_count, 2u);
}

TEST(PptxText, SlideOrderAndShapes) {
  std::string one =
      slide(shape("<a:p><a:r><a:t>a</a:t></a:r><a:fld><a:t>7</a:t></a:fld></a:p><a:p/>") +
            "<p:pic/><p:grpSp>" + shape("<a:p><a:r><a:t>grouped</a:t></a:r></a:p>") +
            "</p:grpSp><p:sp/><p:cxnSp/>");
  std::string two = slide(shape("<a:p><a:r><a:t>b &amp; c</a:t></a:r></a:p>"));
  std::string empty = slide("");
  // The slide list decides the order, and a slide may be listed twice.
  Deck text = read(deck({2, 3, 1, 2}, {one, two, empty}));
  EXPECT_EQ(text.text, "b & c a7\n  b & c");
  EXPECT_EQ(text.slide_count, 4u);
}

TEST(PptxText, EntitiesOfADocumentTypeStayUnexpanded) {
  std::string bomb =
      "<!DOCTYPE p:sld [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
      "<!ENTITY f SYSTEM \"file:///etc/hostname\">]>";
  Deck deck_text =
      read(deck({1}, {bomb + slide(shape("<a:p><a:r><a:t>&b;&f;&amp;</a:t></a:r></a:p>"))}));
  EXPECT_EQ(deck_text.text, "&b;&f;&");
}

TEST(PptxText, Failures) {
  auto failure = [](const std::string& data) { return test::reader_failure([&] { read(data); }); };
  EXPECT_EQ(failure(deck({1, 5}, {slide("")})), "slide 2 has no part (relationship 'rId5')");
  EXPECT_EQ(failure(test::docx_package("")), "'word/document.xml' is not a presentation");
  EXPECT_EQ(failure(deck({1}, {"<p:sld>"})),
            "part 'ppt/slides/s1.xml' is not well-formed XML (Start-end tags mismatch at byte 6)");
}

}  // namespace
}  // namespace qelo
