/*
 * Tests the functions that turn a laid-out document into plain text and HTML: escaping, inline
 * markup for styled runs, tab-joined table rows, whole-text rendering, the full HTML page with its
 * head and style sheet, picture sizes in pixels, titles taken from file names, and base64. Each
 * test builds a LayoutDoc or runs by hand and calls the function directly, with no files involved.
 * The two helpers keep cases short by fixing the size at 11 and defaulting the style flags.
 */
#include "pdf/layout/text_writer.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Size is always 11 here; bold and italic default to 0 (off).
TextRun run(std::string text, uint8_t bold = 0, uint8_t italic = 0) {
  return TextRun{std::move(text), 11, bold, italic};
}

// No heading level and not centred unless given.
ParagraphBlock paragraph(std::vector<TextRun> runs, std::optional<int> heading = {},
                         bool centred = false) {
  return ParagraphBlock{std::move(runs), heading, centred};
}

// The body of a page: what lies between "<body>\n" and "</body>".
std::string body_of(const std::string& page) {
  // 7 is the length of "<body>\n", so the slice starts just after it.
  auto start = page.find("<body>\n") + 7;
  return page.substr(start, page.find("</body>") - start);
}

TEST(EscapeHtml, MarkupCharactersOnly) {
  // Only <, >, & and the double quote are replaced; the apostrophe and non-ASCII text pass through
  // unchanged.
  EXPECT_EQ(escape_html("<b>&\"it's\"</b>"), "&lt;b&gt;&amp;&quot;it's&quot;&lt;/b&gt;");
  EXPECT_EQ(escape_html("plain é"), "plain é");
}

TEST(RunsToHtml, GroupsTrimAndWrap) {
  struct Case {
    std::vector<TextRun> runs;
    std::string html;
  };
  // The expected strings show the rules: runs of the same style share one tag, whitespace is
  // trimmed only at the ends of the whole line, bold wraps italic as strong around em, and a plain
  // space between two bold runs stays outside the tags.
  const std::vector<Case> cases = {
      {{run("Hello "), run("bold", 1), run(" world")}, "Hello <strong>bold</strong> world"},
      {{run("  a<b  ")}, "a&lt;b"},
      {{run("it", 0, 1), run("both", 1, 1)}, "<em>it</em><strong><em>both</em></strong>"},
      {{run("x "), TextRun{"y", 20, 0, 0}}, "x y"},  // size plays no part
      {{run("   "), run(" ", 1)}, ""},
      {{run(" a", 1), run(" ", 0), run("b ", 1)}, "<strong>a</strong> <strong>b</strong>"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_to_html(c.runs), c.html);
}

TEST(TableRowText, TabsAndEmptyRows) {
  TableBlock table;
  // Trailing empty cells vanish ("a", not "a\t\t") and a row that is all empty or blank is
  // dropped, but a leading empty cell keeps its tab ("\tb").
  table.rows = {{{run("a")}, {}, {}}, {{}, {}, {run(" ")}}, {{}, {run("b")}, {}}};
  EXPECT_EQ(table_row_text(table), (std::vector<std::string>{"a", "\tb"}));
}

TEST(RenderText, BlocksAndBlankLines) {
  LayoutDoc doc;
  TableBlock table;
  table.rows = {{{run("Name")}, {run("Age")}}, {{}, {}}};
  LayoutImage image;
  image.png = {1, 2, 3};
  doc.blocks = {paragraph({run("  Title ")}, 1), paragraph({run("  ")}), table,
                ImageBlock{image}, PageBreakBlock{}, paragraph({run("end")})};
  // The heading is trimmed and the blank paragraph gives an empty line; the empty table row is
  // dropped; the image adds no text. An empty document still yields one newline.
  EXPECT_EQ(render_text(doc), "Title\n\nName\tAge\n\nend\n");
  EXPECT_EQ(render_text(LayoutDoc{}), "\n");
}

TEST(RenderHtml, TemplateAndFragments) {
  LayoutDoc doc;
  TableBlock table;
  table.rows = {{{run("a&b")}, {run("c")}}, {{}, {}}};
  LayoutImage image;
  image.png = {'P', 'N', 'G'};
  image.width_pt = 150;
  image.height_pt = 75.4f;
  // The centred level-2 heading becomes h2 with class "c", the blank paragraph yields no p at all,
  // and the page break becomes hr.
  doc.blocks = {paragraph({run("Head")}, 2, true), paragraph({run("x<y")}), paragraph({run(" ")}),
                table, ImageBlock{image}, PageBreakBlock{}, paragraph({run("'q'")})};
  const std::string page = render_html(doc, "report & co");
  EXPECT_EQ(body_of(page),
            "<h2 class=\"c\">Head</h2>\n"
            "<p>x&lt;y</p>\n"
            "<table>\n<tr><td>a&amp;b</td><td>c</td></tr>\n<tr><td></td><td></td></tr>\n</table>\n"
            "<p><img alt=\"\" width=\"200\" height=\"101\" src=\"data:image/png;base64,UE5H\"></p>\n"
            "<hr>\n"
            "<p>'q'</p>\n");
  const std::string head =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>report &amp; co</title>\n<style>";
  EXPECT_EQ(page.substr(0, head.size()), head);
  const auto style_start = page.find("<style>") + 7;
  // Pins the style sheet at 346 characters, so any change to it must update this number.
  EXPECT_EQ(page.find("</style>\n</head>\n<body>\n") - style_start, 346u);
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  // An empty body leaves "<body>" directly followed by "</body>".
  EXPECT_NE(render_html(LayoutDoc{}, "t").find("<body>\n</body>\n</html>\n"), std::string::npos);
}

TEST(RenderHtml, PictureSizes) {
  struct Case {
    float width_pt;
    std::string width;
  };
  // Points become pixels at 4/3 (150 gives 200, height 30 gives 40); anything under one pixel,
  // negative or NaN gives 1, and a huge width stops at the 32-bit maximum.
  const Case cases[] = {{150, "200"}, {0.3f, "1"}, {-5, "1"},
                        {std::numeric_limits<float>::quiet_NaN(), "1"},
                        {1e30f, "4294967295"}, {0.375f, "1"}, {1.125f, "2"}};
  for (const Case& c : cases) {
    LayoutImage image;
    image.png = {'P'};
    image.width_pt = c.width_pt;
    image.height_pt = 30;
    LayoutDoc doc;
    doc.blocks = {ImageBlock{image}};
    EXPECT_NE(render_html(doc, "").find("width=\"" + c.width + "\" height=\"40\""),
              std::string::npos)
        << c.width_pt;
  }
}

TEST(HtmlTitle, FileNameWithoutExtension) {
  // The title is the last path part without its extension; a trailing slash gives "", and an
  // invalid byte becomes U+FFFD.
  EXPECT_EQ(html_title("/tmp/report.pdf"), "report");
  EXPECT_EQ(html_title("/tmp/a & b.pdf"), "a & b");
  EXPECT_EQ(html_title("/tmp/"), "");
  EXPECT_EQ(html_title(std::string("/tmp/bad\xff.pdf")), "bad\uFFFD");
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, want] : cases) {
    std::string out;
    // Appends to out with "=" padding: one input byte gives two characters plus "==".
    append_base64(out, reinterpret_cast<const uint8_t*>(in.data()), in.size());
    EXPECT_EQ(out, want);
  }
}

}  // namespace
}  // namespace tarvolin
