#include "html/markdown.h"

#include <gtest/gtest.h>

namespace qelo {
namespace {

std::string md(const std::string& body) {
  HtmlDocument doc = parse_html("<html><body>" + body + "</body></html>");
  return markdown_from_html(*doc.body());
}

TEST(Markdown, Blocks) {
  struct Case {
    const char* html;
    const char* markdown;
  } cases[] = {
      {"<h1>Title</h1><h2>Sub <em>part</em></h2><h6>six</h6>",
       "# Title\n\n## Sub *part*\n\n###### six"},
      {"<p>one\n  two</p><p>three</p>", "one two\n\nthree"},
      {"<div>loose <b>text</b><p>para</p>tail</div>", "loose **text**\n\npara\n\ntail"},
      {"<ul><li>a<ul><li>b<ol><li>c</li><li>d</li></ol></li></ul></li><li>e</li></ul>",
       "- a\n\n  - b\n\n    1. c\n    2. d\n- e"},
      {"<ol start='9'><li><p>x</p><p>y</p></li><li>z</li></ol>", "9. x\n\n   y\n10. z"},
      // A start no long holds, or one that is no plain number, counts from 1.
      {"<ol start='12345678901234567890'><li>a</li></ol>", "1. a"},
      {"<ol start='999999999'><li>a</li><li>b</li></ol>", "999999999. a\n1000000000. b"},
      {"<ol start='-3'><li>a</li></ol><ol start='+4'><li>b</li></ol><ol start='5x'><li>c</li></ol>",
       "1. a\n\n1. b\n\n1. c"},
      {"<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"},
      {"<p>a<br>b</p>", "a\nb"},
      {"<pre><code class='language-cpp'>int x;\n\nif (a) {}\n</code></pre>",
       "```cpp\nint x;\n\nif (a) {}\n```"},
      {"<pre>has ``` fence</pre>", "````\nhas ``` fence\n````"},
      {"<p>use <code>a*b_c</code> or <code>x`y</code></p>", "use `a*b_c` or ``x`y``"},
      {"<hr>", "* * *"},
      {"<p><a href='https://e.com/a b'>link <b>bold</b></a> and <a "
       "href='javascript:x()'>js</a></p>",
       "[link **bold**](<https://e.com/a b>) and js"},
      {"<p><a href='/x'>[1]</a> <a href='/y'><img src='i.png' alt='pic'></a> <a href='/z'> "
       "</a></p>",
       "[[1]](/x) [![pic](i.png)](/y)"},  // paired brackets may stay
      {"<p><img src='data:image/png;base64,AA' alt='x'><img data-src='l.png' src='data:,' "
       "alt=''></p>",
       "![](l.png)"},
      {"<script>x()</script><style>p{}</style><!--c--><p>kept</p><form><input value=v>f</form>",
       "kept\n\nf"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html;
}

TEST(Markdown, EmphasisNeverLeavesStrayMarkers) {
  struct Case {
    const char* html;
    const char* markdown;
  } cases[] = {
      {"<p>un<b>believ</b>able</p>", "un**believ**able"},
      {"<p>un<i>believ</i>able</p>", "un*believ*able"},
      {"<p>a<b> b </b>c</p>", "a **b** c"},
      {"<p>a<b> </b>c</p>", "a c"},
      {"<p>a<b></b>c</p>", "ac"},
      {"<p>foo<b>\"bar\"</b>baz</p>", "foo\"bar\"baz"},
      {"<p>say <b>\"bar\"</b> now</p>", "say **\"bar\"** now"},
      {"<p><b>x <b>y</b></b></p>", "**x y**"},
      {"<p><b><i>both</i></b></p>", "***both***"},
      {"<p><i>1 * 2</i></p>", "*1 * 2*"},
      {"<p>中<b>文</b>字</p>", "中**文**字"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html;
}

TEST(Markdown, EscapesOnlyWhatWouldBeMisread) {
  struct Case {
    const char* html;
    const char* markdown;
  } cases[] = {
      {"<p>snake_case and 2 * 3 = 6, a.b-c (d) #tag 100%</p>",
       "snake_case and 2 * 3 = 6, a.b-c (d) #tag 100%"},
      {"<p>_under_ *star* `tick` a\\*b</p>", "\\_under\\_ \\*star\\* \\`tick\\` a\\\\\\*b"},
      {"<p>&lt;div&gt; a &lt; b &amp;amp; &amp; c [x](y) [z]</p>",
       "\\<div> a < b \\&amp; & c [x\\](y) [z]"},
      {"<p># not heading</p><p>- not item</p><p>1. not list</p><p>&gt; no</p><p>---</p><p>==</p>",
       "\\# not heading\n\n\\- not item\n\n1\\. not list\n\n\\> no\n\n\\---\n\n\\=="},
      {"<p>#hashtag</p><p>2019. A year</p><p>-1 degrees</p>",
       "#hashtag\n\n2019\\. A year\n\n-1 degrees"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html;
}

TEST(Markdown, Tables) {
  EXPECT_EQ(md("<table><thead><tr><th>Name</th><th>a|b</th></tr></thead>"
               "<tbody><tr><td><b>x</b></td><td>1<br>2</td></tr><tr><td colspan=2>wide</td></tr>"
               "<tr><td>short</td></tr></tbody></table>"),
            "| Name | a\\|b |\n| --- | --- |\n| **x** | 1 2 |\n| wide |  |\n| short |  |");
  // A layout table of one column is written as its cells' blocks.
  EXPECT_EQ(md("<table><tr><td><p>first</p></td></tr><tr><td><h2>second</h2></td></tr></table>"),
            "first\n\n## second");
  EXPECT_EQ(md("<table></table><table><caption>cap</caption></table>"), "cap");
}

TEST(Markdown, DeepTreesStayBounded) {
  std::string html;
  for (int i = 0; i < 200; ++i) html += "<blockquote><ul><li><b>";
  html += "deep";
  std::string out = md(html);
  EXPECT_NE(out.find("deep"), std::string::npos);
}

}  // namespace
}  // namespace qelo
