#include "file_tools/readers/ooxml_package.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_packages.h"

namespace qelo {
namespace {

TEST(OoxmlPackage, ResolvesTargets) {
  EXPECT_EQ(resolve_target("ppt/presentation.xml", "slides/slide1.xml"), "ppt/slides/slide1.xml");
  EXPECT_EQ(resolve_target("ppt/slides/slide1.xml", "../media/a b.png"), "ppt/media/a b.png");
  EXPECT_EQ(resolve_target("xl/workbook.xml", "/xl/worksheets/./sheet1.xml"),
            "xl/worksheets/sheet1.xml");
  EXPECT_EQ(resolve_target("", "word/document.xml"), "word/document.xml");
  EXPECT_EQ(resolve_target("a/b.xml", "../../../c%20d.xml"), "c d.xml");
}

TEST(OoxmlPackage, FindsTheMainPartAndRelationships) {
  std::string zip = test::make_zip(
      {{"_rels/.rels", test::relationships({{"rId9", "extended-properties", "docProps/app.xml"},
                                            {"rId1", "officeDocument", "/ppt/presentation.xml"}})},
       {"ppt/_rels/presentation.xml.rels",
        test::relationships({{"rId2", "slide", "slides/s.xml"}})}});
  ZipPackage package(zip);
  EXPECT_EQ(main_document_part(package), "ppt/presentation.xml");
  std::vector<Relationship> rels = read_relationships(package, "ppt/presentation.xml");
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].id, "rId2");
  EXPECT_EQ(rels[0].type, "slide");
  EXPECT_EQ(rels[0].target, "ppt/slides/s.xml");
  EXPECT_TRUE(read_relationships(package, "ppt/slides/s.xml").empty());

  std::string bare = test::make_zip({{"word/document.xml", "<w:document/>"}});
  ZipPackage no_rels(bare);
  EXPECT_THROW(main_document_part(no_rels), ReaderError);
}

}  // namespace
}  // namespace qelo
