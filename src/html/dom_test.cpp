/*
 * Tests for the HTML tree: lenient HTML5 parsing, attribute and class lookups, escaped
 * serialisation, moving and removing nodes, and each parse limit. Each test parses a page with
 * parse_html and finds nodes with select or select_one. It then checks them through outer_html,
 * inner_html, text_content or extract_text. The limit tests build pages large enough that an
 * unbounded parse would take seconds, so they also guard parse time. The last test feeds broken
 * input and expects a body and a serialisation every time.
 */
#include "html/dom.h"

#include <gtest/gtest.h>

#include "html/selector.h"
#include "html/text.h"

namespace qelo {
namespace {

TEST(HtmlDom, ParsesLenientlyIntoTheHtml5Tree) {
  // The class value holds two spaces, so has_class has to split on whitespace runs. The td outside
  // any row makes the parser add tbody and tr, as the expected serialisation shows.
  HtmlDocument doc = parse_html("<p class='a  b' id=x data-z=\"1\">one<p>two<table><td>c</table>");
  ASSERT_NE(doc.body(), nullptr);
  ASSERT_NE(doc.head(), nullptr);
  std::vector<HtmlNode*> ps = select(doc.root(), "p");
  ASSERT_EQ(ps.size(), 2u);  // the second <p> closes the first
  EXPECT_EQ(ps[0]->parent, doc.body());
  EXPECT_TRUE(ps[0]->has_class("a"));
  EXPECT_TRUE(ps[0]->has_class("b"));
  // The whole attribute value is not a class name: matching is per token.
  EXPECT_FALSE(ps[0]->has_class("a  b"));
  ASSERT_EQ(ps[0]->attributes.size(), 3u);
  EXPECT_EQ(ps[0]->attributes[0].name, "class");
  // Attributes keep source order, so class is first and data-z is third.
  EXPECT_EQ(ps[0]->attributes[2].name, "data-z");
  EXPECT_EQ(ps[0]->attr("missing"), "");
  EXPECT_EQ(outer_html(*ps[1]), "<p>two<table><tbody><tr><td>c</td></tr></tbody></table></p>");
}

TEST(HtmlDom, SerialisesEscapedAndRemovesNodes) {
  // The title value holds a double quote and an entity, so serialisation has to escape both. The
  // script text keeps its '<' raw.
  HtmlDocument doc = parse_html(
      "<div title='a\"&amp;b'>x &lt; y<br><!--c--><script>if (a<b) x();</script><em>e</em></div>");
  HtmlNode* div = select_one(doc.root(), "div");
  EXPECT_EQ(outer_html(*div),
            "<div title=\"a&quot;&amp;b\">x &lt; y<br><!--c--><script>if (a<b) x();</script>"
            "<em>e</em></div>");
  select_one(div, "script")->remove();
  HtmlNode* em = select_one(div, "em");
  em->remove();
  // Once script and em are out, only the text, br and comment remain. The removed em stays usable
  // and is reused below.
  EXPECT_EQ(inner_html(*div), "x &lt; y<br><!--c-->");
  // em, already out of the tree, goes back into body as div's previous sibling.
  div->insert_before(em);
  HtmlNode* text = doc.create_text("t");
  div->append_child(text);
  EXPECT_EQ(inner_html(*doc.body()),
            "<em>e</em><div title=\"a&quot;&amp;b\">x &lt; y<br><!--c-->t</div>");
  EXPECT_EQ(em->next_sibling, div);
  EXPECT_EQ(div->last_child, text);
}

TEST(HtmlDom, DeepNestingIsFlattenedAndCostsNoStack) {
  // Gumbo's tree building is quadratic in the depth of open elements:
  // without the limit each of these takes from seconds to minutes.
  const int n = 60000;
  // Three pages: 60 000 nested divs closed again, 180 000 formatting tags never closed, and 6 000
  // nested table/tr/td triples.
  std::string divs, formatting, tables;
  for (int i = 0; i < n; ++i) divs += "<div>";
  divs += "deep";
  for (int i = 0; i < n; ++i) divs += "</div>";
  for (int i = 0; i < n; ++i) formatting += "<b><i><u>";
  for (int i = 0; i < n / 10; ++i) tables += "<table><tr><td>";
  HtmlParseLimits limits;
  for (const std::string& page : {divs, formatting + "x", tables + "x"}) {
    HtmlDocument doc = parse_html(page, limits);
    size_t depth = 0;
    // Walks every node with next_in and counts parents for depth. This walk and the serialisation
    // below are loops, so a deep tree would not exhaust the stack.
    for (HtmlNode* node = doc.root(); node; node = node->next_in(doc.root())) {
      size_t d = 0;
      for (HtmlNode* up = node; up; up = up->parent) ++d;
      depth = std::max(depth, d);
    }
    // The bound is loose: it checks that depth stays near max_depth rather than near n.
    EXPECT_LT(depth, 4 * limits.max_depth + 10);
    // Text below the cut-off depth survives, since flattening drops tags, not text.
    EXPECT_NE(extract_text(doc.root()).find(page == divs ? "deep" : "x"), std::string::npos);
    EXPECT_FALSE(outer_html(*doc.root()).empty());
  }
}

TEST(HtmlDom, LimitsCutInputAndNodes) {
  HtmlParseLimits limits;
  limits.max_input_bytes = 20;
  // 20 bytes reach just past '<p>0123456789</p>' (17 bytes) plus the next '<p>'. The second
  // paragraph's text is never parsed.
  HtmlDocument cut = parse_html("<p>0123456789</p><p>hidden</p>", limits);
  EXPECT_EQ(extract_text(cut.root()), "0123456789");
  limits = {};
  limits.max_nodes = 50;
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "<span>s</span>";
  // node_count counts every node made, the document node included, so at most 50 in all.
  EXPECT_LE(parse_html(many, limits).node_count(), 50u);
}

TEST(HtmlDom, AttributesPastTheBoundAreDroppedAndElementsPastTheBoundEndThePage) {
  // 60 000 attributes on one tag: the first 256 stay, and the tag still
  // closes where it did (self-closing too, in foreign content).
  std::string tag = "<div";
  // Each attribute has a distinct name and value, so the kept ones can be checked by position: a0
  // first, v255 last.
  for (int i = 0; i < 60000; ++i) tag += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
  HtmlDocument doc =
      parse_html(tag + ">kept</div><p>after</p><svg><circle" + tag.substr(4) + "/><g></g></svg>");
  std::vector<HtmlNode*> divs = select(doc.root(), "div");
  ASSERT_EQ(divs.size(), 1u);
  EXPECT_EQ(divs[0]->attributes.size(), HtmlParseLimits{}.max_attributes);
  EXPECT_EQ(divs[0]->attributes.front().name, "a0");
  EXPECT_EQ(divs[0]->attributes.back().value, "v255");
  EXPECT_EQ(text_content(divs[0]), "kept");
  EXPECT_EQ(text_content(select_one(doc.root(), "p")), "after");
  const HtmlNode* circle = select_one(doc.root(), "circle");
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->attributes.size(), HtmlParseLimits{}.max_attributes);
  EXPECT_EQ(circle->first_child, nullptr);

  HtmlParseLimits limits;
  limits.max_elements = 100;
  std::string many;
  // 1000 unclosed paragraphs, each closed by the next <p>.
  for (int i = 0; i < 1000; ++i) many += "<p>w" + std::to_string(i);
  HtmlDocument cut = parse_html(many, limits);
  std::vector<HtmlNode*> paragraphs = select(cut.root(), "p");
  // html, head and body are made by the parser, not counted.
  ASSERT_EQ(paragraphs.size(), 100u);
  // The 101st start tag ends the input, so the last paragraph kept is w99 (w0 is the first).
  EXPECT_EQ(text_content(paragraphs.back()), "w99");
}

TEST(HtmlDom, TagsCutWholeLoseTheirAttributesOnlyOnce) {
  // A tag past the attribute bound that is also dropped whole (too deep,
  // past the element bound, or the end tag of a dropped element) is cut
  // once: the rest of the page is neither repeated nor let past the bound.
  std::string attributes;
  // 300 attributes, 44 past the default bound of 256, put on both start and end tags below.
  for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=v";
  HtmlParseLimits limits;
  limits.max_depth = 4;
  std::string deep = "<div><div><div><div>";
  // With max_depth 4 every span lies too deep. Its tags and their attributes go, and only its text
  // 's' stays.
  for (int i = 0; i < 20; ++i) deep += "<span" + attributes + ">s</span" + attributes + ">";
  deep += "<p>tail";
  HtmlDocument flat = parse_html(deep, limits);
  // The 20 's' texts run into 'tail' because the tags are gone. The node count below 40 shows that
  // no part of the page was repeated.
  EXPECT_EQ(text_content(flat.body()), std::string(20, 's') + "tail");
  EXPECT_TRUE(select(flat.root(), "span").empty());
  EXPECT_LT(flat.node_count(), 40u);

  limits = {};
  limits.max_elements = 5;
  std::string many;
  // Ten paragraphs, each start tag with 300 attributes. With max_elements 5 the input ends at the
  // sixth.
  for (int i = 0; i < 10; ++i) many += "<p" + attributes + ">w" + std::to_string(i);
  HtmlDocument cut = parse_html(many, limits);
  std::vector<HtmlNode*> paragraphs = select(cut.root(), "p");
  ASSERT_EQ(paragraphs.size(), 5u);
  // The last kept paragraph holds exactly 256 attributes: it was cut once, by the attribute bound.
  EXPECT_EQ(paragraphs.back()->attributes.size(), limits.max_attributes);
  EXPECT_EQ(text_content(cut.body()), "w0w1w2w3w4");
}

TEST(HtmlDom, DroppingScriptTextKeepsTheRest) {
  HtmlParseLimits limits;
  limits.drop_script_text = true;
  // The first script's text contains '<div>', which must not become an element. The upper- and
  // mixed-case script tags must be recognised too.
  HtmlDocument doc = parse_html(
      "<script>document.write('<div>no</div>')</script><style>div{}</style>"
      "<SCRIPT type=x>a</ScRiPt><div>yes</div><svg><script/></svg><textarea><b></textarea>",
      limits);
  EXPECT_EQ(select(doc.root(), "div").size(), 1u);
  // Script and style texts are dropped. textarea is neither, so it keeps '<b>' as text.
  EXPECT_EQ(text_content(doc.body()), "yes<b>");
  // Three script elements stay, empty: two in HTML and one inside svg.
  EXPECT_EQ(select(doc.root(), "script").size(), 3u);
}

TEST(HtmlDom, MalformedInputNeverFails) {
  // Pages ending inside a tag, an attribute value or a comment, invalid UTF-8 with a NUL byte
  // (length 9 keeps the '\0'), stray end tags, and plaintext, which swallows the rest.
  for (std::string_view page : {std::string_view(""), std::string_view("<"), std::string_view("</"),
                                std::string_view("<a href='"), std::string_view("<!--"),
                                std::string_view("<div\xff\xfe>\0x", 9),
                                std::string_view("</p></br><svg><path/></svg></math>"),
                                std::string_view("<plaintext><div>")}) {
    HtmlDocument doc = parse_html(page);
    EXPECT_NE(doc.body(), nullptr);
    // The result is discarded: the call only has to return.
    outer_html(*doc.root());
  }
}

}  // namespace
}  // namespace qelo
