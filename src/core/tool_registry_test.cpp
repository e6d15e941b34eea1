#include "core/tool_registry.h"

#include <gtest/gtest.h>

#include "core/tool_error.h"

namespace qelo {
namespace {

ToolEntry answering(const char* name, const char* text) {
  return {make_tool(name, name, {}),
          [text](const Json&, CallContext&) { return std::string(text); },
          {}};
}

TEST(ToolRegistry, CatalogueInRegistrationOrderAndUnknownName) {
  ToolRegistry registry;
  registry.register_module({answering("b", "from b"), answering("a", "from a")});
  registry.register_module({answering("c", "from c")});
  std::vector<std::string> names;
  for (const ToolEntry& entry : registry.entries()) names.push_back(entry.tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(registry.get_module_count(), 2u);
  EXPECT_EQ(registry.get_tool_count(), 3u);
  EXPECT_EQ(registry.call_tool("a", Json::object()).text, "from a");
  EXPECT_EQ(registry.call_tool("c", Json::object()).text, "from c");
  try {
    registry.call_tool("A", Json::object());
    FAIL();
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "未知工具: A");
  }
  // A name served twice would be listed twice: refused, the module left out.
  EXPECT_THROW(registry.register_module({answering("d", "d"), answering("a", "again")}),
               std::logic_error);
  EXPECT_THROW(registry.register_module({answering("e", "e"), answering("e", "e")}),
               std::logic_error);
  EXPECT_EQ(registry.get_tool_count(), 3u);
  EXPECT_EQ(registry.entries().size(), 3u);
}

}  // namespace
}  // namespace qelo
