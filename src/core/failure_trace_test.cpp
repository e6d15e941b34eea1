#include "core/failure_trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "core/tool_error.h"

namespace qelo {
namespace {

void inner() {
  TraceFrame frame("inner");
  throw NotFound("gone");
}

void outer() {
  TraceFrame frame("outer");
  inner();
}

void swallowing() {
  TraceFrame frame("swallowing");
  try {
    inner();
  } catch (const ToolError&) {
  }
  TraceFrame later("later");
  throw std::out_of_range("index 3");
}

TEST(FailureTrace, NamesTheFramesLeftOutermostFirstAndTheKind) {
  try {
    outer();
  } catch (...) {
    std::string trace = failure_trace();
    EXPECT_TRUE(
        std::regex_match(trace, std::regex("Traceback \\(most recent call last\\):\n"
                                           "  in outer \\(core/failure_trace_test\\.cpp:\\d+\\)\n"
                                           "  in inner \\(core/failure_trace_test\\.cpp:\\d+\\)\n"
                                           "NotFound: gone")))
        << trace;
  }
}

TEST(FailureTrace, ForgetsFailuresCaughtOnTheWay) {
  try {
    swallowing();
  } catch (...) {
    std::string trace = failure_trace();
    EXPECT_EQ(trace.find("inner"), std::string::npos) << trace;
    EXPECT_NE(trace.find("  in later ("), std::string::npos) << trace;
    EXPECT_NE(trace.find("\nstd::out_of_range: index 3"), std::string::npos) << trace;
  }
}

}  // namespace
}  // namespace qelo
