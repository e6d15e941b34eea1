// The whole catalogue as hosts read it from tools/list: every tool with a
// title and all four hints, in both record layouts (the handshake
// revisions and 2026-07-28), and the hints that matter most for asking the
// user first.
#include <gtest/gtest.h>

#include <set>

#include "mcp/message_handler.h"
#include "startup.h"

namespace qelo {
namespace {

Json listed_tools(bool stateless) {
  std::unique_ptr<ToolRegistry> registry = setup_tool_registry();
  mcp::MessageHandler handler("srv", "1.0", *registry, kServerInstructions);
  Json params = Json::object();
  if (stateless) {
    params["_meta"] = {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
                       {"io.modelcontextprotocol/clientCapabilities", Json::object()}};
  }
  Json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}, {"params", params}};
  auto line = handler.answer(mcp::read_envelopes(mcp::ParsedLine{message, {}})[0], {}, 1 << 24);
  return Json::parse(*line)["result"]["tools"];
}

std::set<std::string> names_where(const Json& tools, const char* hint) {
  std::set<std::string> names;
  for (const Json& tool : tools) {
    if (tool["annotations"][hint] == true) names.insert(tool["name"]);
  }
  return names;
}

TEST(Catalogue, EveryToolCarriesATitleAndAllFourHintsInEveryRevision) {
  for (bool stateless : {false, true}) {
    SCOPED_TRACE(stateless ? "2026-07-28" : "handshake revisions");
    Json tools = listed_tools(stateless);
    ASSERT_EQ(tools.size(), 35u);
    std::set<std::string> titles;
    for (const Json& tool : tools) {
      SCOPED_TRACE(tool["name"].get<std::string>());
      ASSERT_TRUE(tool.contains("title") && tool["title"].is_string());
      EXPECT_FALSE(tool["title"].get<std::string>().empty());
      titles.insert(tool["title"]);
      const Json& hints = tool["annotations"];
      EXPECT_EQ(hints["title"], tool["title"]);
      for (const char* hint :
           {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
        EXPECT_TRUE(hints.contains(hint) && hints[hint].is_boolean()) << hint;
      }
      if (hints["readOnlyHint"] == true) {
        EXPECT_EQ(hints["destructiveHint"], false);
      }
      if (tool.contains("outputSchema") && !stateless) {
        EXPECT_EQ(tool["outputSchema"]["type"], "object");
      }
    }
    EXPECT_EQ(titles.size(), 35u) << "titles tell the tools apart";

    EXPECT_EQ(names_where(tools, "readOnlyHint"),
              (std::set<std::string>{"get_system_memory", "get_installed_apps", "list_dir",
                                     "read_document", "get_file_metadata", "web_search",
                                     "fetch_web_content"}));
    std::set<std::string> destructive = names_where(tools, "destructiveHint");
    for (const char* name : {"move_file", "rename_file", "batch_rename"}) {
      EXPECT_TRUE(destructive.count(name)) << name;
    }
    EXPECT_EQ(names_where(tools, "openWorldHint"),
              (std::set<std::string>{"web_search", "fetch_web_content", "download_file"}));
    std::set<std::string> structured;
    for (const Json& tool : tools) {
      if (tool.contains("outputSchema")) structured.insert(tool["name"]);
    }
    EXPECT_EQ(structured, (std::set<std::string>{"get_system_memory", "get_installed_apps",
                                                 "get_file_metadata"}));
  }
}

}  // namespace
}  // namespace qelo
