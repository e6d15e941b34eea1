#include "system_tools/schedule_event.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

TEST(TimeText, TheStrictRule) {
  for (const char* ok : {"2025-06-01T09:00:00", "2025-6-1T9:0:0", "2025-06-01t09:00:00",
                         "2024-02-29T23:59:59", "2025-06- 1T00:00:00", "0001-01-01T00:00:00",
                         "9999-12-31T23:59:59", "2000-02-29T12:00:00"}) {
    EXPECT_EQ(time_text_error(ok), std::nullopt) << ok;
  }
  for (const char* bad : {"2025-06-01 09:00:00",   "25-06-01T09:00:00",
                          "2025-02-30T10:00:00",   "2025-06-01T24:00:00",
                          "2025-06-01T09:00:60",   "2025-06-01T09:00:00Z",
                          " 2025-06-01T09:00:00",  "",
                          "0000-01-01T00:00:00",   "2025-13-01T00:00:00",
                          "2025-00-01T00:00:00",   "2025-06-00T00:00:00",
                          "2025-006-01T00:00:00",  "2025-06-01T009:00:00",
                          "1900-02-29T00:00:00",   "2025-06-  1T00:00:00",
                          "2025-06-01T09:00",      "20250-06-01T09:00:00",
                          "2025-06-01T09:00:00.5", "２０２５-06-01T09:00:00"}) {
    EXPECT_NE(time_text_error(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(*time_text_error("2025-06-01 09:00:00"),
            "time data '2025-06-01 09:00:00' does not match format 'yyyy-MM-ddThh:mm:ss'");
  EXPECT_EQ(*time_text_error("2025-02-30T10:00:00"),
            "day is out of range for month: '2025-02-30T10:00:00'");
}

TEST(CalendarEvent, CompactJsonWithEscapes) {
  EXPECT_EQ(
      calendar_event_json("周会", "2025-6-1T9:0:0", "2025-06-01t10:00:00"),
      R"({"Title": "\u5468\u4f1a", "Description": "Qelo Ai \u5468\u4f1a", "AllDay": false, )"
      R"("Type": 1, "Start": "2025-6-1T9:0:0", "End": "2025-06-01t10:00:00", "Remind": "15"})");
  EXPECT_EQ(calendar_event_json("😀\"", "s", "e").rfind(R"({"Title": "\ud83d\ude00\"", )", 0), 0u);
}

}  // namespace
}  // namespace qelo
