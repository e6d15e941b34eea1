#include "mcp/rpc_message.h"

#include <gtest/gtest.h>

namespace qelo::mcp {
namespace {

TEST(ParseLine, KeepsTheTextOfIdsWrittenAsRealsOrBeyond64Bits) {
  std::string error;
  auto single = parse_line(R"({"id": -9223372036854775809, "params": {"id": 1.5}})", error);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->id_texts, (std::map<size_t, std::string>{{0, "-9223372036854775809"}}));
  EXPECT_EQ(request_id(single->message["id"], &single->id_texts[0]).text, "-9223372036854775809");

  auto batch = parse_line(R"([{"id": 1}, 5, {"x": {"id": 2.5}, "id": 7.0}, {"id": "a"}])", error);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->id_texts, (std::map<size_t, std::string>{{2, "7.0"}}));
  EXPECT_EQ(request_id(batch->message[3]["id"], nullptr).text, "\"a\"");
}

TEST(ScanLine, RefusesNulBytesAndDeepNestingOnSightAndParseRefusesBadJson) {
  using namespace std::string_literals;
  EXPECT_EQ(scan_line("{\"id\": 1}\0{\"id\": 2}"s).fault, "Parse error: NUL byte in message");
  EXPECT_EQ(scan_line(std::string(kMaxDepth + 1, '[')).fault, "Parse error: nesting too deep");
  EXPECT_EQ(scan_line(std::string(kMaxDepth, '[')).fault, "");
  std::string error;
  EXPECT_FALSE(parse_line("{\"a\": }", error));
  EXPECT_EQ(error, "Parse error");
}

// The estimate counts every value and key, and string text by its length;
// the id is read from the root object alone, only where it is a scalar.
TEST(ScanLine, EstimatesTheParsedSizeAndFindsTheIdUnparsed) {
  struct Case {
    std::string line;
    size_t values;
    size_t string_bytes;
    std::string id_text;
    bool batch;
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc": "2.0", "id": 7, "method": "ping"})", 7, 22, "7", false},
      {R"({"params": {"id": 1}, "id": "a\"b"})", 7, 14, R"("a\"b")", false},
      {R"({"id": {"x": 1}, "method": "m"})", 7, 10, "", false},
      {R"([{"id": 1}, {"id": 2}])", 7, 4, "", true},
      {R"({"x": 1, "id": -1.5e3})", 5, 3, "-1.5e3", false},
      {"[{}, {}, {}]", 4, 0, "", true},
      {"   ", 0, 0, "", false},
  };
  for (const Case& c : cases) {
    const LineScan scan = scan_line(c.line);
    EXPECT_EQ(scan.fault, "") << c.line;
    EXPECT_EQ(scan.parsed_bytes,
              c.values * kParsedValueBytes + c.string_bytes * kParsedStringFactor)
        << c.line;
    EXPECT_EQ(scan.id_text, c.id_text) << c.line;
    EXPECT_EQ(scan.batch, c.batch) << c.line;
  }
  EXPECT_EQ(unparsed_line_id(scan_line(R"({"id": 18446744073709551616)")).text,
            "18446744073709551616");
  EXPECT_EQ(unparsed_line_id(scan_line(R"({"id": 1.5, "x": )")).text, "null");  // no valid id
  EXPECT_EQ(unparsed_line_id(scan_line(R"({"id": "a")")).text, "\"a\"");
}

TEST(ReadEnvelopes, OnePerMessageWithItsExactIdAndKind) {
  std::string error;
  auto line = parse_line(
      R"([{"jsonrpc": "2.0", "id": 7.0, "method": "tools/call"}, 5,)"
      R"( {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 7}},)"
      R"( {"jsonrpc": "2.0", "id": 8, "result": {}}, {"jsonrpc": "1.0", "id": "b", "method": "ping"}])",
      error);
  ASSERT_TRUE(line);
  std::vector<Envelope> envelopes = read_envelopes(*line);
  ASSERT_EQ(envelopes.size(), 5u);
  EXPECT_TRUE(envelopes[0].is_tool_call());
  EXPECT_EQ(envelopes[0].request.text, "7.0");
  EXPECT_FALSE(envelopes[0].fault || envelopes[0].silent);
  EXPECT_EQ(
      envelopes[1].fault,
      R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32600, "message": "Invalid Request: not an object"}})");
  EXPECT_TRUE(envelopes[2].is_cancellation() && envelopes[2].silent);
  EXPECT_EQ(envelopes[2].params, &line->message[2]["params"]);
  EXPECT_TRUE(envelopes[3].silent);  // a client's response
  EXPECT_FALSE(envelopes[3].fault);
  EXPECT_EQ(
      envelopes[4].fault,
      R"({"jsonrpc": "2.0", "id": "b", "error": {"code": -32600, "message": "Invalid Request: jsonrpc must be \"2.0\""}})");
}

TEST(AnswerLines, EnvelopeShapes) {
  RequestId id{Json(3), "3"};
  EXPECT_EQ(result_line(id, "{}"), R"({"jsonrpc": "2.0", "id": 3, "result": {}})");
  Json data = {{"requested", "x"}};
  EXPECT_EQ(
      error_line(null_id(), -32022, "m", &data),
      R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32022, "message": "m", "data": {"requested": "x"}}})");
  EXPECT_EQ(notification_line("notifications/progress", Json::object()),
            R"({"jsonrpc": "2.0", "method": "notifications/progress", "params": {}})");
}

TEST(BatchAnswer, AnswersWithinTheRoomKeepTheArrayWithinTheBudget) {
  EXPECT_FALSE(BatchAnswer(100).finish());  // no item answered

  BatchAnswer batch(100);
  for (int i = 0; i < 2; ++i) batch.add(std::string(batch.room() / 2, 'x'));
  batch.add(std::string(batch.room(), 'y'));
  std::optional<std::string> line = batch.finish();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 100u);
  EXPECT_EQ(line->substr(0, 2), "[x");
  EXPECT_EQ(line->substr(line->size() - 2), "y]");

  // Answers without a tool text are not cut to the room: the batch is
  // refused whole.
  BatchAnswer over(10);
  over.add(std::string(20, 'x'));
  EXPECT_EQ(over.room(), 0u);
  Json refused = Json::parse(*over.finish());
  EXPECT_TRUE(refused["id"].is_null());
  EXPECT_EQ(refused["error"]["code"], kInvalidRequest);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("batch answer of 23 bytes"),
            std::string::npos);
}

}  // namespace
}  // namespace qelo::mcp
