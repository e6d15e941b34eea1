/*
 * Checks the cell text helpers against tables of inputs and expected texts: integer and shortest
 * number forms, format kinds from built-in ids and from codes, and date serials in both epoch
 * systems up to their limits.
 */
#include "file_tools/readers/cell_format.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

// Whole numbers drop any fraction, so -0.0 prints as "0"; other numbers keep the to_chars form
// with a signed two-digit exponent, as in "1.5e-07".
TEST(CellFormat, NumberTexts) {
  EXPECT_EQ(cell_number_text(276.0), "276");
  EXPECT_EQ(cell_number_text(-3.0), "-3");
  EXPECT_EQ(cell_number_text(-0.0), "0");
  EXPECT_EQ(cell_number_text(98660.8), "98660.8");
  EXPECT_EQ(cell_number_text(0.1), "0.1");
  EXPECT_EQ(cell_number_text(123456789012345.0), "123456789012345");
  EXPECT_EQ(cell_number_text(1e20), "1e+20");
  EXPECT_EQ(cell_number_text(1.5e-7), "1.5e-07");
}

// Codes whose brackets are not pure h, m or s, such as currency and colour tags, stay Plain, and a
// code, when given, overrides the id.
TEST(CellFormat, KindsOfFormats) {
  struct Case {
    int id;
    const char* code;
    NumberKind kind;
  };
  const Case cases[] = {
      {0, "", NumberKind::Plain},
      {2, "", NumberKind::Plain},
      {14, "", NumberKind::Date},
      {22, "", NumberKind::DateTime},
      {20, "", NumberKind::Time},
      {46, "", NumberKind::Duration},
      {31, "", NumberKind::Date},  // yyyy"年"m"月"d"日" in Chinese Excel
      {55, "", NumberKind::Time},
      {164, "General", NumberKind::Plain},
      {164, "0.00%", NumberKind::Plain},
      {164, "#,##0.00_);[Red]\\(#,##0.00\\)", NumberKind::Plain},
      {164, "\"day\" 0", NumberKind::Plain},
      {164, "0.00E+00", NumberKind::Plain},
      {164, "[$¥-804]#,##0.00", NumberKind::Plain},
      {164, "YYYY-MM-DD", NumberKind::Date},
      {164, "yyyy\"年\"m\"月\"d\"日\"", NumberKind::Date},
      {164, "[$-F800]dddd, mmmm dd, yyyy", NumberKind::Date},
      {164, "mmm-yy", NumberKind::Date},
      {164, "mmmm", NumberKind::Date},
      {164, "yyyy-mm-dd hh:mm:ss", NumberKind::DateTime},
      {164, "h:mm AM/PM", NumberKind::Time},
      {164, "mm:ss", NumberKind::Time},
      {164, "[h]:mm:ss", NumberKind::Duration},
      {164, "[mm]:ss", NumberKind::Duration},
      {14, "0.00", NumberKind::Plain},  // a code replaces the built-in id
  };
  for (const Case& c : cases) EXPECT_EQ(number_format_kind(c.id, c.code), c.kind) << c.code;
}

// A null text marks a serial outside 1900-9999, for which nothing may be appended; serial 60 shows
// the 1900 leap-day entry.
TEST(CellFormat, DateTexts) {
  struct Case {
    double serial;
    NumberKind kind;
    bool date1904;
    const char* text;  // nullptr: no date
  };
  // Serials 0 and 43860 in the 1904 system give 1904-01-01 and the same 2024-01-31 that serial
  // 45322 gives in the 1900 system.
  const Case cases[] = {
      {45322, NumberKind::Date, false, "2024-01-31"},
      {45322.354166666664, NumberKind::DateTime, false, "2024-01-31 08:30:00"},
      {45322.99999999, NumberKind::DateTime, false, "2024-02-01 00:00:00"},  // rounds to the second
      {45322, NumberKind::DateTime, false, "2024-01-31 00:00:00"},
      {1, NumberKind::Date, false, "1900-01-01"},
      {59, NumberKind::Date, false, "1900-02-28"},
      {60, NumberKind::Date, false, "1900-02-29"},  // Excel's day that never was
      {61, NumberKind::Date, false, "1900-03-01"},
      {0, NumberKind::Date, true, "1904-01-01"},
      {43860, NumberKind::Date, true, "2024-01-31"},
      {0.5, NumberKind::Time, false, "12:00:00"},
      {1.5, NumberKind::Time, false, "1900-01-01 12:00:00"},
      {1.5, NumberKind::Duration, false, "36:00:00"},
      {2958465, NumberKind::Date, false, "9999-12-31"},
      {2958466, NumberKind::Date, false, nullptr},
      {-1, NumberKind::Date, false, nullptr},
  };
  // The output starts as "x" so that each row checks the text is appended after what was there,
  // and that a refusal appends nothing.
  for (const Case& c : cases) {
    std::string out = "x";
    bool done = append_date_text(out, c.serial, c.kind, c.date1904);
    EXPECT_EQ(done, c.text != nullptr) << c.serial;
    EXPECT_EQ(out, std::string("x") + (c.text ? c.text : "")) << c.serial;
  }
}

}  // namespace
}  // namespace qelo
