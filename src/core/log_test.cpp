#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace qelo {
namespace {

TEST(LogLine, FormatMatchesTheFixedLayout) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2025-03-01 09:15:02.417 UTC
  long long ms = 1740820502417LL;
  EXPECT_EQ(format_log_line(ms, "tool_registry", LogLevel::Info, "工具 wifi_status 执行成功"),
            "2025-03-01 09:15:02,417 - tool_registry - INFO - 工具 wifi_status 执行成功");
  EXPECT_EQ(format_log_line(ms - 417, "x", LogLevel::Warning, "m"),
            "2025-03-01 09:15:02,000 - x - WARNING - m");
  EXPECT_EQ(format_log_line(5, "x", LogLevel::Error, ""), "1970-01-01 00:00:00,005 - x - ERROR - ");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace qelo

namespace qelo {
namespace {

TEST(LogBeforeSetUp, OnlyWarningsAndAboveGoBareToStderr) {
  Logger log("early");
  testing::internal::CaptureStderr();
  log.debug("d");
  log.info("i");
  log.warning("Failed to get system version: x");
  log.error("e");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get system version: x\ne\n");
}

}  // namespace
}  // namespace qelo
