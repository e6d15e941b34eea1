#include "core/call_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tool_error.h"

namespace qelo {
namespace {

TEST(CallContext, ProgressEchoesTokenIncreasesAndStopsWhenClosed) {
  std::vector<std::string> sent;
  auto sink = [&](const Json& params) { sent.push_back(to_json_text(params)); };
  CallContext context(7, Json("tok"), sink, nullptr);
  context.report_progress(1);
  context.report_progress(1);  // not above the last: skipped
  context.report_progress(2, 10.0, "第二步");
  context.close();
  context.report_progress(3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"progressToken": "tok", "progress": 1.0})");
  EXPECT_EQ(sent[1],
            R"({"progressToken": "tok", "progress": 2.0, "total": 10.0, "message": "第二步"})");
}

TEST(CallContext, NoTokenNoProgressAndCancelFlag) {
  int calls = 0;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  CallContext context(
      1, std::nullopt, [&](const Json&) { ++calls; }, flag);
  context.report_progress(1);
  EXPECT_EQ(calls, 0);
  EXPECT_NO_THROW(context.throw_if_cancelled());
  flag->store(true);
  EXPECT_THROW(context.throw_if_cancelled(), CallCancelled);
  EXPECT_FALSE(CallContext().cancelled());
}

}  // namespace
}  // namespace qelo
