#include "mcp/mcp_methods.h"

#include <gtest/gtest.h>

#include <new>

#include "core/tool_error.h"

namespace qelo::mcp {
namespace {

Json call(std::string name, Json meta = nullptr) {
  Json params = {{"name", std::move(name)}, {"arguments", Json::object()}};
  if (!meta.is_null()) params["_meta"] = std::move(meta);
  return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}};
}

Json stateless_meta() {
  return {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
          {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
}

class Methods : public ::testing::Test {
 protected:
  Methods() {
    std::vector<ToolEntry> entries;
    for (const char* name : {"oom", "fail", "cancel", "big", "ok"}) {
      entries.push_back({make_tool(name, name, {}),
                         [this, name = std::string(name)](const Json&, CallContext& context) {
                           context.report_progress(1);
                           if (name == "oom") throw std::bad_alloc();
                           if (name == "fail") throw OperationFailed("不行");
                           if (name == "cancel") throw CallCancelled();
                           return std::string(text_size, 'x');
                         }});
    }
    tools.register_module(std::move(entries));
  }

  ToolRegistry tools;
  MessageHandler handler{"srv", "1.0", tools};
  size_t text_size = 10;

  Json answer(const Json& message, const ToolRun& run = {}, size_t budget = 1 << 20) {
    auto line = handler.answer(read_envelopes(ParsedLine{message, {}})[0], run, budget);
    return line ? Json::parse(*line) : Json();
  }
};

TEST_F(Methods, OutOfMemoryInAToolIsAnInternalError) {
  EXPECT_EQ(answer(call("oom"))["error"]["code"], kInternalError);
  EXPECT_EQ(answer(call("fail"))["result"]["isError"], true);
}

TEST_F(Methods, TextOverTheBudgetBecomesAFailedCallWithinIt) {
  text_size = 5000;
  Json reply = answer(call("big"), {}, 1000);
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_NE(reply["result"]["content"][0]["text"].get<std::string>().find("5"), std::string::npos);
  EXPECT_LE(reply.dump().size(), 1000u);
}

TEST_F(Methods, CancelledCallsAreNotAnsweredAndSendNoProgress) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto withdrawn = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> notes;
  ToolRun run{flag, withdrawn, [&](const std::string& line) { notes.push_back(line); }};
  EXPECT_TRUE(answer(call("cancel"), run).is_null());
  flag->store(true);  // end of input: a call that still finishes is answered
  EXPECT_FALSE(answer(call("ok"), run).is_null());
  withdrawn->store(true);  // the client cancelled it: never answered
  EXPECT_TRUE(answer(call("ok"), run).is_null());
  EXPECT_TRUE(notes.empty());  // no token, no progress
}

TEST_F(Methods, StatelessResultsCarryResultTypeAndServerInfo) {
  Json reply = answer(call("ok", stateless_meta()));
  EXPECT_EQ(reply["result"]["resultType"], "complete");
  EXPECT_EQ(reply["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "srv");
  Json legacy = answer(call("ok"));
  EXPECT_FALSE(legacy["result"].contains("resultType"));
}

}  // namespace
}  // namespace qelo::mcp
