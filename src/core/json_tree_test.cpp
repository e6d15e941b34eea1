#include "core/json_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelo {
namespace {

// The same members given through ObjectMembers and through ordered_json's
// operator[] make the same object: order of first appearance, last value.
TEST(ObjectMembers, KeepsTheOrderAndTheLastValueOfOrderedJson) {
  for (size_t members : {3, 15, 16, 17, 200}) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < members; ++i) keys.push_back("k" + std::to_string(i));
    // Each key again, in reverse, and a first key once more at the end.
    for (size_t i = members; i-- > 0;) keys.push_back(keys[i]);
    keys.push_back(keys[0]);

    Json expected = Json::object();
    Json built = Json::object();
    ObjectMembers filler(built);
    for (size_t i = 0; i < keys.size(); ++i) {
      expected[keys[i]] = i;
      filler.at(keys[i]) = i;
    }
    EXPECT_EQ(built.dump(), expected.dump()) << members << " members";
    EXPECT_EQ(built.size(), members);
  }
}

TEST(ObjectMembers, FindsTheMembersAnObjectAlreadyHad) {
  Json object = Json::parse(R"({"a":1,"b":2})");
  ObjectMembers filler(object);
  filler.at("b") = 3;
  for (int i = 0; i < 40; ++i) filler.at("n" + std::to_string(i)) = i;
  filler.at("a") = 4;
  EXPECT_EQ(object["a"], 4);
  EXPECT_EQ(object["b"], 3);
  EXPECT_EQ(object.size(), 42u);
}

Json parse_with_builder(const std::string& text, bool& errored) {
  Json root;
  JsonTreeBuilder builder(root);
  const bool ok = Json::sax_parse(text, &builder);
  errored = !ok || builder.is_errored();
  return root;
}

TEST(JsonTreeBuilder, BuildsWhatTheLibraryParserBuilds) {
  for (const std::string text : {
           R"(1)",
           R"("s")",
           R"(null)",
           R"([])",
           R"({})",
           R"({"a":[1,{"b":[],"c":{}},"x"],"d":{"e":{"f":[[[]]]}},"g":-1.5})",
           R"([{"id":1},{"id":"2","id":3},[true,false,null]])",
           R"({"dup":1,"other":[1],"dup":{"inner":2}})",
       }) {
    bool errored = true;
    EXPECT_EQ(parse_with_builder(text, errored).dump(), Json::parse(text).dump()) << text;
    EXPECT_FALSE(errored) << text;
  }
  for (const std::string text : {"{\"a\":", "[1,,2]", "{\"a\" 1}", ""}) {
    bool errored = false;
    parse_with_builder(text, errored);
    EXPECT_TRUE(errored) << text;
  }
}

// 100 000 members: about 5·10⁹ key comparisons when each key is looked for
// among those before it.
TEST(JsonTreeBuilder, BuildsAnObjectOfManyMembersWhole) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  text += ",\"5\":\"again\"}";
  bool errored = true;
  const Json object = parse_with_builder(text, errored);
  ASSERT_FALSE(errored);
  EXPECT_EQ(object.size(), 100000u);
  EXPECT_EQ(object["5"], "again");
  EXPECT_EQ(object.items().begin().key(), "0");
}

}  // namespace
}  // namespace qelo
