#include "mcp/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <thread>

#include "core/message_limit.h"
#include "core/tool_error.h"
#include "core/write_all.h"
#include "platform/unique_fd.h"

namespace qelo::mcp {
namespace {

Json call(Json id, std::string name) {
  return {{"jsonrpc", "2.0"},
          {"id", std::move(id)},
          {"method", "tools/call"},
          {"params", {{"name", std::move(name)}, {"arguments", Json::object()}}}};
}

Json ping(Json id) { return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", "ping"}}; }

// serve() driven over pipes as the process drives it over stdin and stdout:
// the input written whole and closed, the answer lines read to the end.
class Serving : public ::testing::Test {
 protected:
  Serving() {
    tools.register_module({
        {make_tool("oom", "oom", {}),
         [](const Json&, CallContext&) -> std::string { throw std::bad_alloc(); },
         {}},
        {make_tool("fail", "fail", {}),
         [](const Json&, CallContext&) -> std::string { throw OperationFailed("不行"); },
         {}},
        {make_tool("ok", "ok", {}),
         [](const Json&, CallContext&) { return std::string("好"); },
         {}},
    });
  }

  std::vector<Json> serve_lines(const std::string& input) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    UniqueFd in_read(in[0]), in_write(in[1]), out_read(out[0]), out_write(out[1]);
    std::thread writer([&] {
      write_all(in_write.get(), input);
      in_write.reset();
    });
    std::string output;
    std::thread reader([&] {
      char chunk[1 << 16];
      ssize_t n;
      while ((n = ::read(out_read.get(), chunk, sizeof chunk)) > 0) output.append(chunk, n);
    });
    EXPECT_EQ(serve(handler, in_read.get(), out_write.get()), 0);
    out_write.reset();
    writer.join();
    reader.join();
    std::vector<Json> lines;
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(Json::parse(output.substr(start, end - start)));
    }
    return lines;
  }

  Json answer(const Json& message) {
    std::vector<Json> lines = serve_lines(message.dump() + "\n");
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? Json() : lines[0];
  }

  ToolRegistry tools;
  MessageHandler handler{"srv", "1.0", tools};
};

TEST_F(Serving, OutOfMemoryInAToolIsAnInternalError) {
  EXPECT_EQ(answer(call(1, "oom"))["error"]["code"], kInternalError);
  EXPECT_EQ(answer(call(1, "fail"))["result"]["isError"], true);
}

TEST_F(Serving, OutOfMemoryIsAnsweredUnderItsMessagesIdAndServingGoesOn) {
  EXPECT_EQ(answer(call("a", "oom"))["id"], "a");
  // In a batch, the other items keep their answers; the next line is served.
  std::string input = Json::array({call(1, "oom"), call(2, "ok"), ping(3)}).dump() + "\n" +
                      call(4, "ok").dump() + "\n";
  std::vector<Json> lines = serve_lines(input);
  ASSERT_EQ(lines.size(), 2u);
  const Json& batch = lines[0];
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]["id"], 1);
  EXPECT_EQ(batch[0]["error"]["code"], kInternalError);
  EXPECT_EQ(batch[1]["result"]["content"][0]["text"], "好");
  EXPECT_EQ(batch[2]["result"], Json::object());
  EXPECT_EQ(lines[1]["id"], 4);
  EXPECT_EQ(lines[1]["result"]["content"][0]["text"], "好");
}

TEST_F(Serving, AnAnswerPastTheBoundIsRefusedFromEitherThread) {
  // An id every answer must echo, too long for any answer line: a ping is
  // answered on the reading thread, a tool call on the worker.
  const std::string huge(max_message_bytes(), '7');
  for (const Json& message : {ping(huge), call(huge, "ok")}) {
    SCOPED_TRACE(message["method"].get<std::string>());
    Json reply = answer(message);
    EXPECT_TRUE(reply["id"].is_null());
    EXPECT_EQ(reply["error"]["code"], kInternalError);
  }
}

TEST_F(Serving, AnAnswerPastTheBoundKeepsItsRequestsId) {
  // A catalogue larger than the bound, on the reading thread: refused, and
  // under the id the client waits on.
  const std::string description(max_message_bytes(), 'd');
  tools.register_module({{make_tool("big", description.c_str(), {}),
                          [](const Json&, CallContext&) { return std::string("好"); },
                          {}}});
  for (const Json& id : {Json("list"), Json(0)}) {
    Json reply = answer({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}});
    EXPECT_EQ(reply["id"], id);
    EXPECT_EQ(reply["error"]["code"], kInternalError);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(
                  "passes the message limit of " + std::to_string(max_message_bytes())),
              std::string::npos)
        << reply;
  }
}

}  // namespace
}  // namespace qelo::mcp
