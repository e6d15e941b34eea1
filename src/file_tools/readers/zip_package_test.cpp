/*
 * Tests ZipPackage on archives built in memory by make_zip and on stored fixtures, comparing the
 * exact ReaderError text through reader_failure. The cases cover lookup that ignores case, an
 * empty entry, input that is no archive, an entry refused from its declared size before inflation,
 * each of the two bounds on its own, and a falsely small declaration caught while inflating, both
 * when read whole and when read piecewise.
 */
#include "file_tools/readers/zip_package.h"

#include <gtest/gtest.h>

#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"
#include "file_tools/readers/test_packages.h"

namespace qelo {
namespace {

using test::fixture;

using test::reader_failure;

TEST(ZipPackage, ReadsEntriesByNameIgnoringCase) {
  std::string zip = test::make_zip({{"Word/Doc.xml", "hello"}, {"empty", ""}});
  ZipPackage package(zip);
  EXPECT_TRUE(package.contains("word/doc.xml"));
  EXPECT_FALSE(package.contains("word"));
  EXPECT_EQ(package.read("word/doc.xml").view(), "hello");
  // An empty entry declares 0 bytes, so read() starts from a one-byte buffer and returns nothing.
  EXPECT_EQ(package.read("empty").view(), "");
  EXPECT_EQ(reader_failure([&] { package.read("nope"); }), "the package has no part 'nope'");
}

TEST(ZipPackage, RefusesWhatIsNoArchive) {
  for (std::string data :
       {std::string("plain text"), fixture("legacy.doc"), fixture("truncated.docx")}) {
    EXPECT_EQ(reader_failure([&] { ZipPackage package(data); }),
              "not a zip archive (or one cut short), so no Office Open XML package");
  }
}

TEST(ZipPackage, RefusesADeclaredBombBeforeInflating) {
  std::string zip = fixture("bomb.docx");  // declares 4 GiB for word/document.xml
  ZipPackage package(zip);
  EXPECT_EQ(
      reader_failure([&] { package.read("word/document.xml"); }),
      "part 'word/document.xml' inflates to more than 256 MiB (refused as a possible zip bomb)");
}

TEST(ZipPackage, EnforcesBothBounds) {
  std::string zeros(1 << 20, '\0');
  std::string zip = test::make_zip({{"a", zeros}, {"b", zeros}});
  // An entry exactly as large as the per-entry bound passes, since only sizes greater than
  // `allowed` are refused.
  ZipPackage fits(zip, ZipLimits{1 << 20, 4 << 20});
  EXPECT_EQ(fits.read("a").size(), zeros.size());

  // One byte less and the entry is refused at open(), from its declared size alone, before any
  // inflation.
  ZipPackage small(zip, ZipLimits{(1 << 20) - 1, 4 << 20});
  EXPECT_EQ(reader_failure([&] { small.open("a"); }),
            "part 'a' inflates to more than 1024.0 KiB (refused as a possible zip bomb)");

  // The total bound here is 1.5 MiB. After "a" uses 1 MiB, only 0.5 MiB remains, so "b" with its
  // declared 1 MiB is refused with the total's message.
  ZipPackage total(zip, ZipLimits{1 << 20, 3 << 19});
  total.read("a");
  EXPECT_EQ(reader_failure([&] { total.read("b"); }),
            "part 'b' inflates to more than the 1.5 MiB allowed for all parts of one document "
            "(refused as a possible zip bomb)");
}

TEST(ZipPackage, StopsAFalseDeclarationAtTheBound) {
  // The archive says 100 bytes; the data inflates to 1 MiB. Reading stops
  // one byte past the bound, also for a piecewise reader.
  std::string zip = test::declare_size(test::make_zip({{"a", std::string(1 << 20, 'x')}}), 100);
  ZipPackage package(zip, ZipLimits{4096, 1 << 20});
  EXPECT_EQ(reader_failure([&] { package.read("a"); }),
            "part 'a' inflates to more than 4.0 KiB (refused as a possible zip bomb)");

  ZipPackage again(zip, ZipLimits{4096, 1 << 20});
  ZipEntry entry = again.open("a");
  EXPECT_EQ(entry.declared_size(), 100u);
  char buffer[1 << 16];
  // The room is 4096 − 0 + 1, so 4000 bytes come back whole. The next read may take only 97 more,
  // which brings used to 4097 and throws.
  EXPECT_EQ(entry.read(buffer, 4000), 4000u);
  EXPECT_THROW(entry.read(buffer, sizeof buffer), ReaderError);
}

TEST(ZipPackage, SizeTexts) {
  // Byte counts below 1 KiB are printed as bytes, larger counts in binary units.
  EXPECT_EQ(size_text(17), "17 bytes");
  EXPECT_EQ(size_text(1536), "1.5 KiB");
  EXPECT_EQ(size_text(256u << 20), "256 MiB");
  EXPECT_EQ(size_text((3u << 20) / 2), "1.5 MiB");
}

}  // namespace
}  // namespace qelo
