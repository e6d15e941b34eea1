// Damaged files of every kind: each reader must answer with its own
// failure (or a text) and never crash, hang or read out of bounds. Run
// under the sanitizers, this is where memory faults would show.
#include <gtest/gtest.h>

#include <random>

#include "file_tools/readers/docx_text.h"
#include "file_tools/readers/pdf_text.h"
#include "file_tools/readers/pptx_text.h"
#include "file_tools/readers/reader_error.h"
#include "file_tools/readers/test_fixture.h"
#include "file_tools/readers/test_packages.h"
#include "file_tools/readers/text_decode.h"
#include "file_tools/readers/xls_sheet.h"
#include "file_tools/readers/xlsx_sheet.h"

namespace qelo {
namespace {

/// `data` with a few bytes changed (to markup characters half of the
/// time) or cut short.
std::string mutant(const std::string& data, std::mt19937& random) {
  std::string out = data;
  if (out.empty()) return out;
  if (random() % 4 == 0) return out.substr(0, random() % out.size());
  static const char kMarkup[] = "<>/\"'=&;:#x0 \x80\xFF";
  for (int n = 1 + random() % 6; n > 0; --n) {
    char c = random() % 2 ? kMarkup[random() % (sizeof kMarkup - 1)] : static_cast<char>(random());
    out[random() % out.size()] = c;
  }
  return out;
}

/// Runs `read` on mutants; it may succeed or throw ReaderError, nothing else.
template <class Read>
void survive(const std::string& data, int count, Read read) {
  std::mt19937 random(20240131);
  for (int i = 0; i < count; ++i) {
    std::string damaged = mutant(data, random);
    try {
      read(damaged);
    } catch (const ReaderError&) {
    }
  }
}

/// Mutants of the package's XML parts, one part at a time, in a sound
/// zip (stored, not deflated: the test's own time).
template <class Read>
void survive_parts(const std::string& package, int per_part, Read read) {
  test::Entries entries = test::unzip(package);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].first;
    if (name.size() < 4 ||
        (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 5) != ".rels")) {
      continue;
    }
    survive(entries[i].second, per_part, [&](const std::string& part) {
      test::Entries changed = entries;
      changed[i].second = part;
      read(test::make_zip(changed, false));
    });
  }
}

void render(SheetTable& table) {
  std::string out;
  table.render(out);
}

TEST(MalformedFiles, OfficeOpenXmlParts) {
  survive_parts(test::fixture("writer.docx"), 30, [](const std::string& d) {
    std::string out;
    docx_text(d, out);
  });
  survive_parts(test::fixture("shapes.pptx"), 8, [](const std::string& d) {
    std::string out;
    pptx_text(d, out);
  });
  survive_parts(test::fixture("calc.xlsx"), 30, [](const std::string& d) {
    SheetTable table;
    read_xlsx_sheet(d, table);
    render(table);
  });
}

TEST(MalformedFiles, WholeFiles) {
  survive(test::fixture("calc.xls"), 400, [](const std::string& d) {
    SheetTable table;
    read_xls_sheet(d, "/nonexistent/calc.xls", table);
    render(table);
  });
  survive(test::fixture("slides.pptx"), 100, [](const std::string& d) {
    std::string out;
    pptx_text(d, out);
  });
  survive(test::fixture("three-pages.pdf"), 60, [](const std::string& d) {
    std::string out;
    pdf_text(d, out);
  });
  survive(test::fixture("gbk.txt") + test::fixture("bom.md"), 200, [](const std::string& d) {
    std::string text = d;
    std::string out;
    if (!decode_utf8_in_place(text)) append_gbk_text(d, out);
  });
}

}  // namespace
}  // namespace qelo
