#include "file_tools/readers/xml_scan.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_packages.h"

namespace qelo {
namespace {

/// The tokens as "<name a=v>", "</name>", "<name/>" and "'text'".
std::string tokens(XmlScanner& xml) {
  std::string out;
  for (XmlScanner::Token t; (t = xml.next()) != XmlScanner::Token::Done;) {
    if (t == XmlScanner::Token::Start) {
      out += '<';
      out += xml.name();
      std::string_view a = xml.attribute("a");
      if (!a.empty()) {
        out += " a=";
        out += a;
      }
      out += xml.self_closing() ? "/>" : ">";
    } else if (t == XmlScanner::Token::End) {
      out += "</";
      out += xml.name();
      out += '>';
    } else {
      out += "'";
      xml.append_text(out);
      out += "'";
    }
  }
  return out;
}

TEST(XmlScan, Tokens) {
  XmlScanner xml(
      "<?xml version=\"1.0\"?><!-- c --><x:root a='1' b=\"2\" ><c a=\"&lt;\"/>"
      "t &amp; &#x4E2D;&#25991; &bogus; &<![CDATA[<raw>&amp;]]></x:root >",
      "part");
  EXPECT_EQ(tokens(xml), "<root a=1><c a=&lt;/>'t & 中文 &bogus; &''<raw>&amp;'</root>");
}

TEST(XmlScan, DocumentTypeIsSkippedNotExpanded) {
  XmlScanner xml(
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY l \"lol\">]><r>&e;&l;</r>",
      "part");
  EXPECT_EQ(tokens(xml), "<r>'&e;&l;'</r>");
}

TEST(XmlScan, CutOffMarkupFails) {
  for (const char* text : {"<r><c a=\"1", "<r", "<r><!-- open", "<r a=1>", "<r><![CDATA[x", "<>"}) {
    XmlScanner xml(text, "xl/x.xml");
    EXPECT_THROW(tokens(xml), ReaderError) << text;
  }
}

TEST(XmlScan, ReadsEntriesThroughASmallWindow) {
  // Tokens and text cross the window's edges many times; a text larger
  // than the window grows it.
  std::string xml = "<root>";
  for (int i = 0; i < 200; ++i)
    xml += "<c a=\"" + std::to_string(i) + "\">v&amp;" + std::to_string(i) + "</c>";
  xml += "<big>" + std::string(100, 'z') + "</big></root>";
  std::string expected = "<root>";
  for (int i = 0; i < 200; ++i)
    expected += "<c a=" + std::to_string(i) + ">'v&" + std::to_string(i) + "'</c>";
  expected += "<big>'" + std::string(100, 'z') + "'</big></root>";

  std::string zip = test::make_zip({{"x.xml", xml}});
  ZipPackage package(zip);
  ZipEntry entry = package.open("x.xml");
  XmlScanner scanner(entry, "x.xml", 16);
  EXPECT_EQ(tokens(scanner), expected);
}

}  // namespace
}  // namespace qelo

namespace qelo {
namespace {

// Inputs that once took time quadratic in their size: a tag with a great
// many quoted attributes, and a long run of declarations (each of which
// searched the rest of the input for "[").
TEST(XmlScan, ManyAttributesAndDeclarationsScanInOnePass) {
  std::string tag = "<r>";
  tag += "<c";
  for (int i = 0; i < 300000; ++i) tag += " a" + std::to_string(i) + "=\"x>y\"";
  tag += " a=\"last\"/>";
  for (int i = 0; i < 1000000; ++i) tag += "<!a>";
  tag += "<!DOCTYPE d [<!ENTITY e \"v\">]><z/></r>";
  XmlScanner xml(tag, "big");
  EXPECT_EQ(tokens(xml), "<r><c a=last/><z/></r>");
}

}  // namespace
}  // namespace qelo
