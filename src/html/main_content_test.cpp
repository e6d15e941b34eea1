/*
 * Tests the page-to-Markdown path through three entry points: extract_main_content, which turns a
 * whole HTML page into the Markdown of its main text; clean_markdown, which trims and squeezes
 * Markdown text; and page_content, which picks Markdown or a "<div>" summary from the Content-Type
 * and the start of the text. The cases fix which page parts are dropped and how link and image
 * targets are resolved against the page address or a base element. They also check that empty or
 * text-free pages give an empty string, and that huge, deeply nested or malformed input returns
 * without crashing.
 */
#include "html/main_content.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qelo {
namespace {

/// A news page: navigation, a sidebar of links, a share box, the article
/// (title heading, byline, paragraphs in a div with an inline run and a
/// list) and a footer.
constexpr const char* kNewsPage =
    R"(<!DOCTYPE html><html><head><title>Rivers rise in the valley - Daily News</title></head>
<body>
<nav><a href="/">Home</a> <a href="/world">World</a> <a href="/sport">Sport</a></nav>
<div class="sidebar"><h3>Most read</h3><ul><li><a href="/1">Another story about things</a></li>
<li><a href="/2">Yet another story about other things</a></li></ul></div>
<div id="main"><article class="story">
  <h1>Rivers rise in the valley</h1>
  <div class="byline">By A. Reporter</div>
  <div class="share-tools"><a href="/fb">Facebook</a> <a href="/tw">Twitter</a></div>
  <p>Heavy rain fell for three days, and the rivers of the valley rose to levels not seen since 1952, officials said on Monday.</p>
  <p>Residents of the lower towns were asked to leave their homes, and schools were closed while the water kept rising, the mayor added.</p>
  <div>Emergency crews worked through the night, <b>filling sandbags</b>, clearing drains and checking the old bridges one by one.</div>
  <h2>What comes next</h2>
  <ul><li>More rain is forecast for Thursday, with strong winds.</li><li>The main road stays closed until the water falls.</li></ul>
  <p>Officials will review the flood defences, which were built decades ago and have not been raised since then, they said.</p>
  <figure><img src="/flood.jpg" alt="Flooded street"><figcaption>A flooded street. Photo: Agency</figcaption></figure>
</article></div>
<footer><p>Copyright Daily News. All rights reserved. Terms, privacy, cookies, contact and more.</p></footer>
</body></html>)";

// The expected text keeps only the article body; the nav, sidebar, share links, title heading,
// byline, figure caption and footer are all absent. The <b> run becomes "**…**", the h2 becomes a
// "##" heading, list items become "- " lines and the figure's img becomes an image link, and
// blocks are separated by a single line feed rather than a blank line.
TEST(ExtractMainContent, KeepsTheArticleAsCompactMarkdown) {
  EXPECT_EQ(extract_main_content(kNewsPage),
            "Heavy rain fell for three days, and the rivers of the valley rose to levels not seen "
            "since 1952, officials said on Monday.\n"
            "Residents of the lower towns were asked to leave their homes, and schools were closed "
            "while the water kept rising, the mayor added.\n"
            "Emergency crews worked through the night, **filling sandbags**, clearing drains and "
            "checking the old bridges one by one.\n"
            "## What comes next\n"
            "- More rain is forecast for Thursday, with strong winds.\n"
            "- The main road stays closed until the water falls.\n"
            "Officials will review the flood defences, which were built decades ago and have not "
            "been raised since then, they said.\n"
            "![Flooded street](/flood.jpg)");
}

TEST(ExtractMainContent, LinksAndImagesPointWhereThePageSaysTheyPoint) {
  const std::string body =
      "<body><article><p>The report on the river levels is <a href=\"../reports/2024.html\">here"
      "</a>, the maps are on <a href=\"//maps.example.org/valley\">the map site</a>, the "
      "<a href=\"#notes\">notes</a> below and the <a href=\"https://other.example/x\">agency"
      "</a> page say more about the floods of this year.</p>"
      "<p><img src=\"img/flood.jpg\" alt=\"Flood\"> A long caption for the photograph of the "
      "flooded street in the lower town, taken on Monday.</p></article></body></html>";
  // With this address, "../reports/2024.html" climbs from /world/valley/ to
  // /world/reports/2024.html, and "#notes" keeps the page's path and query, giving
  // story.html?id=7#notes.
  const char* page_url = "https://news.example/world/valley/story.html?id=7";
  // Each case pairs a head fragment and a page address with substrings the Markdown must contain;
  // the base case shows that "#notes" attaches to the base address, not the page.
  struct Case {
    std::string head;
    const char* url;
    std::vector<std::string> targets;
  } cases[] = {
      {"",
       page_url,
       {"(https://news.example/world/reports/2024.html)", "(https://maps.example.org/valley)",
        "(https://news.example/world/valley/story.html?id=7#notes)", "(https://other.example/x)",
        "(https://news.example/world/valley/img/flood.jpg)"}},
      // a base element moves the relative targets, itself relative to the page
      {"<base href=\"/static/v2/\">",
       page_url,
       {"(https://news.example/static/reports/2024.html)", "(https://maps.example.org/valley)",
        "(https://news.example/static/v2/#notes)",
        "(https://news.example/static/v2/img/flood.jpg)"}},
      // no page address: targets as written
      {"",
       "",
       {"(../reports/2024.html)", "(//maps.example.org/valley)", "(#notes)", "(img/flood.jpg)"}},
  };
  for (const Case& c : cases) {
    // The head fragment goes before the title, so a base element lands inside the head.
    std::string markdown =
        extract_main_content("<html><head>" + c.head + "<title>t</title></head>" + body, c.url);
    for (const std::string& target : c.targets) {
      // Only containment is checked, so the order of targets and the rest of the output are not
      // fixed here.
      EXPECT_NE(markdown.find(target), std::string::npos) << target << " in " << markdown;
    }
  }
}

// An image without alt text counts as no text. A bare fragment with no html or body element still
// gives its single line.
TEST(ExtractMainContent, PagesWithoutTextGiveNothing) {
  EXPECT_EQ(extract_main_content(""), "");
  EXPECT_EQ(extract_main_content("<html><body><div> </div><img src=x></body></html>"), "");
  EXPECT_EQ(extract_main_content("<p>just one line</p>"), "just one line");
}

// Only checks that extraction returns: 30000 levels of three nested elements, 20000 paragraphs, a
// megabyte of "<" and a short page holding NUL and 0xff bytes.
TEST(ExtractMainContent, HugeAndDeepPagesStayBoundedAndNeverCrash) {
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "<div><span><b>";
  deep += "bottom text, with a comma, and some more words to make it a paragraph";
  std::string wide;
  for (int i = 0; i < 20000; ++i)
    wide += "<p>Paragraph number " + std::to_string(i) + ", with text.</p>";
  for (const std::string& page :
       {deep, wide, std::string(1 << 20, '<'), std::string("\0\xff<p\0>", 6)}) {
    std::string out = extract_main_content(page);
    if (&page == &deep) {
      EXPECT_NE(out.find("bottom text"), std::string::npos);
    }
  }
}

// The cases show Unicode blanks (tab, no-break space, ideographic space) trimmed at both ends and
// runs of empty lines squeezed to one line feed. Lines that hold blanks or carriage returns are
// not empty and stay as they are.
TEST(CleanMarkdown, FourSteps) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" \t\u00a0\u3000# Title\n\n\n\nText", "# Title\nText"},
      {"\n\n  a\n\n b \n\n", "a\n b"},  // inner blanks after a line feed stay
      {"a\r\n\r\nb", "a\r\n\r\nb"},     // a carriage return is no line feed
      {"a \n \n b", "a \n \n b"},       // blank lines holding blanks are not empty
      {"a\n\n\nb\u3000\n\u00a0", "a\nb"},
      {"\u3000\u00a0", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_markdown(c.in), c.out) << c.in;
}

// Markdown is chosen when the Content-Type starts with "text/html" or is missing, or when "<html"
// follows only a bounded run of blanks at the start of the text. Here 94 blanks pass, while 100
// blanks or any non-blank prefix fail; everything else becomes a summary starting with "<div>".
TEST(PageContent, HtmlTestPicksMarkdownOrSummary) {
  const std::string article = "<p>A paragraph of the page, with words.</p>";
  struct Case {
    std::string text;
    const char* type;
    bool markdown;
  } cases[] = {
      {article, "text/html; charset=utf-8", true},
      {article, "", true},  // no Content-Type: HTML whatever the text
      {"{\"a\": 1}", "application/json", false},
      {"  <html><body>" + article, "application/octet-stream", true},
      {std::string(100, ' ') + "<html>" + article, "TEXT/HTML",
       false},  // both tests case-sensitive
      {std::string(99, 'x') + "<html>" + article, "text/plain", false},
      {std::string(94, ' ') + "<html>" + article, "text/plain", true},
  };
  for (const Case& c : cases) {
    PageContent page = page_content(c.text, c.type, "https://final.example/");
    // The final address is passed through unchanged in every case.
    EXPECT_EQ(page.url, "https://final.example/");
    if (c.markdown) {
      EXPECT_EQ(page.content, "A paragraph of the page, with words.") << c.text;
    } else {
      EXPECT_EQ(page.content.rfind("<div>", 0), 0u) << c.text << " -> " << page.content;
    }
  }
  // The summary wraps the text as given inside a single div.
  EXPECT_EQ(page_content("{\"a\": 1}", "application/json", "u").content, "<div>{\"a\": 1}</div>");
  // An HTML page with no text gives empty content.
  EXPECT_EQ(page_content("<html></html>", "text/html", "u").content, "");
  // Empty text gives empty content even on the summary path, not an empty div.
  EXPECT_EQ(page_content("", "application/json", "u").content, "");
}

}  // namespace
}  // namespace qelo
