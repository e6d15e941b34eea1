/*
 * Tests MessageHandler through a fixture that registers throwing, sized and JSON-returning tools,
 * then feeds each request through read_envelopes and handler.answer and parses the reply line back
 * into JSON. The tool lambdas read the fixture's text_size and json_text when called, so a test
 * changes those fields before its request to shape the tool's text. Covers the size budget,
 * cancellation, the 2026-07-28 result fields, tool records and structured content, and server
 * instructions.
 */
#include "mcp/message_handler.h"

#include <gtest/gtest.h>

#include <new>

#include "core/tool_error.h"

namespace qelo::mcp {
namespace {

// A tools/call request with id 1 and empty arguments; a non-null `meta` becomes params._meta,
// which is where the handler reads the request's revision.
Json call(std::string name, Json meta = nullptr) {
  Json params = {{"name", std::move(name)}, {"arguments", Json::object()}};
  if (!meta.is_null()) params["_meta"] = std::move(meta);
  return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}};
}

// The _meta that makes a request stateless (2026-07-28); without it the handler answers in a
// handshake revision.
Json stateless_meta() {
  return {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
          {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
}

class Methods : public ::testing::Test {
 protected:
  Methods() {
    std::vector<ToolEntry> entries;
    // Registration order fixes the listing the record test indexes: these five at 0 to 4, "list"
    // at 5, "report" at 6.
    for (const char* name : {"oom", "fail", "cancel", "big", "ok"}) {
      entries.push_back({make_tool(name, name, {}),
                         [this, name = std::string(name)](const Json&, CallContext& context) {
                           // Progress on every call; the cancellation test checks it still writes
                           // no notification, since the request carries no progress token.
                           context.report_progress(1);
                           if (name == "oom") throw std::bad_alloc();
                           if (name == "fail") throw OperationFailed("不行");
                           if (name == "cancel") throw CallCancelled();
                           // Any other name ("ok", "big") answers text_size bytes of 'x', 10 by
                           // default.
                           return std::string(text_size, 'x');
                         },
                         {}});
    }
    tools.register_module(std::move(entries));
    // Tools whose text is JSON, with their schemas: an array and an object.
    Json list_schema = {{"type", "array"}, {"items", {{"type", "string"}}}};
    Json object_schema = {{"type", "object"}};
    tools.register_module({
        {make_tool("list", "list", {}),
         [this](const Json&, CallContext&) { return ToolText(json_text, json_text); },
         {"列表", kReadsOnly, list_schema}},
        {make_tool("report", "report", {}),
         [](const Json&, CallContext&) {
           // Indented text beside its compact form: the structured content must come from the
           // second argument, as the test of "report" checks.
           return ToolText("{\n  \"甲\": \"乙\"\n}", R"({"甲": "乙"})");
         },
         {"报告", kSetsValue, object_schema}},
    });
  }

  ToolRegistry tools;
  // Declared after `tools`, so it is built after the registry it refers to and destroyed before
  // it.
  MessageHandler handler{"srv", "1.0", tools};
  size_t text_size = 10;
  std::string json_text = R"(["a", "b"])";

  Json list(Json meta = nullptr) {
    Json params = Json::object();
    if (!meta.is_null()) params["_meta"] = std::move(meta);
    return answer({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", params}});
  }

  // The message goes through read_envelopes with no exact id texts; the 1 MiB default budget
  // (1048576 bytes) keeps ordinary answers clear of the bound. A null Json means no line was
  // answered.
  Json answer(const Json& message, const ToolRun& run = {}, size_t budget = 1 << 20) {
    auto line = handler.answer(read_envelopes(ParsedLine{message, {}})[0], run, budget);
    return line ? Json::parse(*line) : Json();
  }
};

// 5000 bytes of text cannot fit a 1000-byte line, so the reply must be a failed call naming the
// size and itself fit in 1000 bytes.
TEST_F(Methods, TextOverTheBudgetBecomesAFailedCallWithinIt) {
  text_size = 5000;
  Json reply = answer(call("big"), {}, 1000);
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_NE(reply["result"]["content"][0]["text"].get<std::string>().find("5"), std::string::npos);
  EXPECT_LE(reply.dump().size(), 1000u);
}

// The "cancel" tool's CallCancelled yields no answer; `flag` alone still lets a finished call
// answer, while `withdrawn` suppresses it.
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

// Only stateless replies get resultType and the server identity under _meta; the handshake-era
// reply has neither.
TEST_F(Methods, StatelessResultsCarryResultTypeAndServerInfo) {
  Json reply = answer(call("ok", stateless_meta()));
  EXPECT_EQ(reply["result"]["resultType"], "complete");
  EXPECT_EQ(reply["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "srv");
  Json legacy = answer(call("ok"));
  EXPECT_FALSE(legacy["result"].contains("resultType"));
}

// Runs once per era: "oom", registered with empty traits, shows neither title nor annotations in
// either.
TEST_F(Methods, RecordsCarryTitleHintsAndOutputSchemaWhereGiven) {
  for (Json meta : {Json(), stateless_meta()}) {
    Json tools = list(meta)["result"]["tools"];
    const bool stateless = !meta.is_null();
    EXPECT_FALSE(tools[0].contains("title"));  // no traits, nothing claimed
    EXPECT_FALSE(tools[0].contains("annotations"));
    Json listed = tools[5];
    EXPECT_EQ(listed["title"], "列表");
    EXPECT_EQ(listed["annotations"], Json({{"title", "列表"},
                                           {"readOnlyHint", true},
                                           {"destructiveHint", false},
                                           {"idempotentHint", true},
                                           {"openWorldHint", false}}));
    // An array root stays as it is in 2026-07-28 only.
    Json items = {{"type", "array"}, {"items", {{"type", "string"}}}};
    // Outside 2026-07-28 a non-object schema is wrapped as an object with a required "result"
    // property; an object schema stays as given in both eras.
    EXPECT_EQ(listed["outputSchema"], stateless ? items
                                                : Json({{"type", "object"},
                                                        {"properties", {{"result", items}}},
                                                        {"required", {"result"}}}));
    EXPECT_EQ(tools[6]["outputSchema"], Json({{"type", "object"}}));
  }
}

// Handshake era: an array result is wrapped as {"result": ...}; stateless it stays an array; a
// tool without an output schema gets no structuredContent.
TEST_F(Methods, JsonTextsComeAlsoAsStructuredContentOrTheCallFails) {
  Json reply = answer(call("list"))["result"];
  EXPECT_EQ(reply["content"][0]["text"], json_text);
  EXPECT_EQ(reply["structuredContent"], Json({{"result", {"a", "b"}}}));
  EXPECT_EQ(answer(call("list", stateless_meta()))["result"]["structuredContent"],
            Json({"a", "b"}));
  Json report = answer(call("report"))["result"];
  EXPECT_EQ(report["content"][0]["text"], "{\n  \"甲\": \"乙\"\n}");
  EXPECT_EQ(report["structuredContent"], Json({{"甲", "乙"}}));
  EXPECT_FALSE(answer(call("ok"))["result"].contains("structuredContent"));

  // Text and structured content would not fit together, though the text
  // alone would: the usual too-large failure, never the text without what
  // its schema promises.
  json_text = "[\"" + std::string(600, 'x') + "\"]";
  // About 604 bytes of JSON text fit a 1000-byte line alone but not again as structured content,
  // so the whole result must be refused.
  std::string line = *handler.answer(read_envelopes(ParsedLine{call("list"), {}})[0], {}, 1000);
  EXPECT_LE(line.size(), 1000u);
  Json refused = Json::parse(line)["result"];
  EXPECT_EQ(refused["isError"], true);
  EXPECT_FALSE(refused.contains("structuredContent"));
  // The refusal starts with the same fixed prefix as any too-large result.
  EXPECT_EQ(refused["content"][0]["text"].get<std::string>().rfind("结果过大: 编码后 ", 0), 0u);
}

// A handler built with instructions answers them in initialize and server/discover; the fixture's
// handler, built without, leaves the field out.
TEST_F(Methods, InstructionsGoWithInitializeAndDiscover) {
  MessageHandler told("srv", "1.0", tools, "说明");
  auto ask = [&](const char* method, Json params) {
    Json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    return Json::parse(*told.answer(read_envelopes(ParsedLine{message, {}})[0], {}, 1 << 20));
  };
  EXPECT_EQ(ask("initialize", {{"protocolVersion", "2025-06-18"}})["result"]["instructions"],
            "说明");
  EXPECT_EQ(ask("server/discover", Json::object())["result"]["instructions"], "说明");
  EXPECT_FALSE(answer({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}})["result"].contains(
      "instructions"));
}

}  // namespace
}  // namespace qelo::mcp
