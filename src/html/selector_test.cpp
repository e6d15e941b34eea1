#include "html/selector.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qelo {
namespace {

// Every element carries an id so that matches can be listed by id.
constexpr const char* kPage = R"(<html><body>
<div id="d1" class="result c-container">
  <h2 id="h1"><a id="a1" href="/x" class="result__a">One</a></h2>
  <div id="d2" class="c-abstract"><p id="p1">snippet <a id="a2">more</a></p></div>
</div>
<DIV id="d3" class="c-container-new"><h3 id="h2"><a id="a3" HREF="">Two</a></h3>
  <span id="s1" class="pt">title</span></DIV>
<li id="l1" class="b_algo"><h2 id="h3">Three</h2><a id="a4" data-x="1 2">no href</a></li>
<div id="d4" class="vrwrap"><div id="d5" class="rb"><p id="p2" class="ft">x</p></div></div>
</body></html>)";

std::string ids(const std::vector<HtmlNode*>& nodes) {
  std::string out;
  for (const HtmlNode* n : nodes) {
    if (!out.empty()) out += ' ';
    out += n->attr("id");
  }
  return out;
}

TEST(Selector, MatchesInDocumentOrderWithoutDuplicates) {
  HtmlDocument doc = parse_html(kPage);
  struct Case {
    const char* selector;
    const char* ids;
  } cases[] = {
      {"div", "d1 d2 d3 d4 d5"},
      {"DIV.c-container", "d1"},  // type case-insensitive, class exact token
      {".c-container", "d1"},
      {"div.result.c-container", "d1"},
      {"#a3", "a3"},
      {"a[href]", "a1 a3"},  // present though empty
      {"[href=\"/x\"]", "a1"},
      {"a[href='']", "a3"},
      {"[data-x='1 2']", "a4"},
      {"li.b_algo", "l1"},
      {"h2 a", "a1"},
      {"div.c-abstract a", "a2"},
      {"div a", "a1 a2 a3"},  // a2 has two div ancestors: listed once
      {"div > a", ""},
      {"h3>a", "a3"},
      {"body > div > h2 > a", "a1"},
      {"h3, .pt", "h2 s1"},
      {".pt, h3", "h2 s1"},       // group order does not change document order
      {".vrwrap, .rb", "d4 d5"},  // nested containers both match
      {".str-pd, .ft, .text-layout", "p2"},
      {"span#s1.pt", "s1"},
      {"p a, h2 a", "a1 a2"},
      {"section", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(select(doc.root(), c.selector)), c.ids) << c.selector;
  }
  EXPECT_EQ(select(doc.root(), "*").size(), 19u);  // html head body + 16 with ids
}

TEST(Selector, ScopeExcludesItselfButAncestorsMayLieAbove) {
  HtmlDocument doc = parse_html(kPage);
  HtmlNode* d1 = select_one(doc.root(), "#d1");
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(ids(select(d1, "div")), "d2");
  EXPECT_EQ(ids(select(d1, "body a")), "a1 a2");
  EXPECT_EQ(select_one(d1, "h3"), nullptr);
  EXPECT_EQ(select_one(d1, "a")->attr("id"), "a1");
  EXPECT_EQ(select_one(nullptr, "a"), nullptr);
  EXPECT_TRUE(select(nullptr, "a").empty());
}

TEST(Selector, RefusesSyntaxOutsideTheSubset) {
  for (const char* bad : {"", "a:first-child", "a + b", "a ~ b", "[href^=x]", "a,", ".", "#",
                          "[href", "a >", "[x='1]"}) {
    EXPECT_THROW(Selector{bad}, std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace qelo
