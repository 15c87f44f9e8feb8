/*
 * Checks how a page of positioned glyphs becomes paragraph, heading, list, table, image and
 * page-break blocks. Pages are built from (text, x, y, style) lines with the fixture helpers,
 * passed through assemble_page with a body size of 11, and flattened to strings by text_of, so
 * each expectation reads as a list of texts. Most cases sit just either side of a limit (gap
 * ratio, heading size, column count, centring margin). A randomised test compares TableFinder with
 * plain_find_table, a direct restatement of one table attempt, comparing column widths bit for
 * bit.
 */
#include "pdf/layout/layout_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "pdf/layout/float_order.h"
#include "pdf/layout_fixtures.h"
#include "pdf/layout/layout_lines.h"
#include "pdf/layout/text_writer.h"

namespace tarvolin {
namespace {

using testing::add;
using testing::Style;
using testing::word;

// The body size most tests pass; the heading and gap limits in the cases below are multiples of
// it.
constexpr float kBody = 11;

// A page of lines given as (text, x, y, style); words within a text are written with spaces.
struct LineSpec {
  std::string text;
  float x;
  float y;
  // Defaults to kBody, so an unstyled line is body text.
  Style style = Style{11};
};

// A 612 × 792 point page unless a width is given; all lines' glyphs go into one chars list, so
// grouping them back into lines is left to the code under test.
LayoutPage page_of(const std::vector<LineSpec>& specs, float width = 612) {
  LayoutPage page;
  page.width = width;
  page.height = 792;
  for (const LineSpec& s : specs) add(page.chars, word(s.text, s.x, s.y, s.style));
  return page;
}

// std::get throws if the block is not a paragraph, which fails the test rather than reading the
// wrong alternative.
const ParagraphBlock& para(const Block& b) { return std::get<ParagraphBlock>(b); }

// A table prints as "table:" then each row in brackets with tabs between cells, as in
// "table:[Name\tAge][Ann\t31]"; any block that is not paragraph, table or image prints "break".
std::string text_of(const Block& b) {
  if (const auto* p = std::get_if<ParagraphBlock>(&b)) return runs_to_text(p->runs);
  if (const auto* t = std::get_if<TableBlock>(&b)) {
    std::string s;
    for (const auto& row : table_row_text(*t)) s += "[" + row + "]";
    return "table:" + s;
  }
  if (std::holds_alternative<ImageBlock>(b)) return "image";
  return "break";
}

std::vector<std::string> texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) out.push_back(text_of(b));
  return out;
}

TEST(AssemblePage, ParagraphBreaks) {
  struct Case {
    const char* name;
    std::vector<LineSpec> lines;
    std::vector<std::string> blocks;
  };
  const Style s10{10}, s11{11}, s12{12};
  const std::vector<Case> cases = {
      // Typical gap 14: 14 stays, 19 > 1.35 × 14 = 18.9 splits.
      {"gap",
       {{"one", 72, 700, s12}, {"two", 72, 686, s12}, {"three", 72, 672, s12},
        {"four", 72, 653, s12}},
       {"one two three", "four"}},
      {"gap at the limit",
       {{"one", 72, 700, s12}, {"two", 72, 686, s12}, {"three", 72, 672, s12},
        {"four", 72, 653.2f, s12}},
       {"one two three four"}},
      // No typical gap (one pair 40 apart at 12 points): the limit is 1.8 × 12 = 21.6.
      {"no typical gap, wide", {{"one", 72, 700, s12}, {"two", 72, 660, s12}}, {"one", "two"}},
      {"size change 10 to 12", {{"one", 72, 700, s10}, {"two", 72, 688, s12}}, {"one", "two"}},
      {"size change 10 to 11", {{"one", 72, 700, s10}, {"two", 72, 688, s11}}, {"one two"}},
      {"list items",
       {{"Intro", 72, 700}, {"- first", 72, 687}, {"- second", 72, 674}, {"more", 72, 661}},
       {"Intro", "- first", "- second more"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(assemble_page(page_of(c.lines), kBody)), c.blocks) << c.name;
  }
}

TEST(AssemblePage, HeadingsBySizeAndByBold) {
  struct Case {
    std::vector<LineSpec> lines;
    std::optional<int> heading;  // of the first block
  };
  const Style bold{11, 1, 0};
  // Level 1 from 1.6 × 11 = 17.6, level 2 from 1.2 × 11 = 13.2 for up to 200 characters, level 3
  // for a bold body-size line unless it ends in a colon, opens like a list item, has no letter or
  // is under 3 characters.
  const std::vector<Case> cases = {
      {{{"Title", 72, 700, Style{18}}}, 1},        // 18 ≥ 1.6 × 11
      {{{"Title", 72, 700, Style{17.5f}}}, 2},     // below 17.6
      {{{"Title", 72, 700, Style{14}}}, 2},        // 14 ≥ 13.2
      {{{"Title", 72, 700, Style{13.2f}}}, 2},     // 13.2 = 1.2 × 11
      {{{"Title", 72, 700, Style{13}}}, std::nullopt},
      {{{std::string(200, 'x'), 72, 700, Style{14}}}, 2},
      {{{std::string(201, 'x'), 72, 700, Style{14}}}, std::nullopt},  // too long, not bold
      {{{"Results", 72, 700, bold}, {"plain text", 72, 687}}, 3},
      {{{"Results:", 72, 700, bold}, {"plain text", 72, 687}}, std::nullopt},
      {{{"1. Results", 72, 700, bold}, {"plain text", 72, 687}}, std::nullopt},
      {{{"12", 72, 700, bold}}, std::nullopt},  // no letter
      {{{"Ab", 72, 700, bold}}, std::nullopt},  // under 3 characters
  };
  for (const Case& c : cases) {
    auto blocks = assemble_page(page_of(c.lines), kBody);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(para(blocks[0]).heading, c.heading) << c.lines[0].text;
  }
  // The bold heading line ends its paragraph before regular text.
  EXPECT_EQ(texts(assemble_page(page_of({{"Results", 72, 700, bold}, {"plain text", 72, 687}}),
                                kBody)),
            (std::vector<std::string>{"Results", "plain text"}));
}

TEST(IsBoldHeading, Rules) {
  struct Case {
    std::vector<TextRun> runs;
    float size;
    bool want;
  };
  // The size must reach 0.95 × 11 = 10.45, every non-blank run must be bold and the text at most
  // 60 characters with a letter in it, where accented letters count and "§" does not.
  const std::vector<Case> cases = {
      {{{"Results", 11, 1, 0}}, 11, true},
      {{{"Results", 11, 1, 0}}, 10.44f, false},  // below 0.95 × 11
      {{{"Results", 11, 1, 0}, {" ", 11, 0, 0}}, 11, true},  // blank runs need not be bold
      {{{"Res", 11, 1, 0}, {"ults", 11, 0, 0}}, 11, false},
      {{{std::string(60, 'a'), 11, 1, 0}}, 11, true},
      {{{std::string(61, 'a'), 11, 1, 0}}, 11, false},
      {{{"Résumé", 11, 1, 0}}, 11, true},
      {{{"§§§", 11, 1, 0}}, 11, false},
      {{{"Über", 11, 1, 0}}, 11, true},  // letters from U+00AA up count
  };
  for (const Case& c : cases) EXPECT_EQ(is_bold_heading(c.runs, c.size, 11), c.want) << c.runs[0].text;
}

TEST(IsListItem, Openers) {
  struct Case {
    const char* text;
    bool want;
  };
  // Dash and bullet characters need no space after them; "-" and "*" do ("-item" fails). Numbers
  // of up to three digits pass ("123. x") and five fail; a letter prefix of two bytes ("iv", "é")
  // passes and four ("éé") fails. Leading spaces are skipped; "1." with nothing after and "1.5"
  // are not openers.
  const Case cases[] = {
      {"\u2022 item", true}, {"\u2013 item", true}, {"\u2014x", true}, {"\u25CF", true},
      {"- item", true},      {"* item", true},      {"1. item", true}, {"iv) item", true},
      {"a) item", true},     {"  2. item", true},   {"123. x", true},  {"1.5 item", false},
      {"v1.2 item", false},  {"12345. item", false}, {"-item", false}, {"1.", false},
      {"", false},           {"   ", false},       {"Word. x", false}, {"é) x", true},
      {"éé) x", false},  // four bytes of prefix
  };
  for (const Case& c : cases) EXPECT_EQ(is_list_item(c.text), c.want) << c.text;
}

TEST(AssemblePage, HyphenJoining) {
  struct Case {
    std::string first, second, want;
  };
  // A trailing hyphen is dropped and the lines joined without a space only when the next line
  // starts lowercase, accented letters included ("naïve-" + "été"); a lone hyphen still goes, one
  // after a space stays as a word, and before "Sion" it stays.
  const std::vector<Case> cases = {
      {"a conver-", "sion here", "a conversion here"},
      {"-", "sion", "sion"},
      {"a -", "sion", "a - sion"},
      {"a conver-", "Sion", "a conver- Sion"},
      {"a word", "next", "a word next"},
      {"naïve-", "été", "naïveété"},
  };
  for (const Case& c : cases) {
    auto blocks = assemble_page(page_of({{c.first, 72, 700}, {c.second, 72, 687}}), kBody);
    EXPECT_EQ(texts(blocks), (std::vector<std::string>{c.want})) << c.first;
  }
}

TEST(AssemblePage, AJoinedHyphenLeavesNoEmptyRun) {
  // A bold line holding only a hyphen before a regular lowercase line: the hyphen goes, and so
  // does the run it was in, since a stored run always has text.
  auto blocks = assemble_page(page_of({{"-", 72, 700, Style{11, 1, 0}}, {"sion", 72, 687}}), kBody);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(para(blocks[0]).runs, (std::vector<TextRun>{{"sion", 11, 0, 0}}));
}

TEST(AssemblePage, Tables) {
  const std::vector<LineSpec> two_by_two = {
      {"Name", 72, 700}, {"Age", 200, 700}, {"Ann", 74, 687}, {"31", 202, 687}};
  auto blocks = assemble_page(page_of(two_by_two), kBody);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& table = std::get<TableBlock>(blocks[0]);
  ASSERT_EQ(table.rows.size(), 2u);
  // Cells of a row are joined with a tab.
  EXPECT_EQ(table_row_text(table), (std::vector<std::string>{"Name\tAge", "Ann\t31"}));
  // Starts 72, 74 and 200, 202 cluster to 73 and 201; the last column reaches 40 at least.
  EXPECT_EQ(table.col_widths, (std::vector<float>{128, 40}));

  struct Case {
    const char* name;
    std::vector<LineSpec> lines;
    std::vector<std::string> blocks;
  };
  // A table needs at least two lines of two or more segments. A one-segment line at least 24
  // points right of the first start (202 against 72) continues the last cell, one nearer (82 < 96)
  // ends the table, and so does a size change. A row missing the first column gets an empty cell,
  // hence the leading tab.
  const std::vector<Case> cases = {
      {"single two-segment line is text",
       {{"before", 72, 726}, {"Name", 72, 713}, {"Age", 200, 713}, {"after", 72, 700}},
       {"before Name Age after"}},
      {"indented continuation joins the cell",
       {{"Name", 72, 700}, {"Age", 200, 700}, {"more", 202, 687}, {"Ann", 72, 674},
        {"31", 200, 674}},
       {"table:[Name\tAge more][Ann\t31]"}},
      {"one-segment line under 24 points in ends the table",
       {{"Name", 72, 700}, {"Age", 200, 700}, {"Ann", 72, 687}, {"31", 200, 687},
        {"text", 82, 674}},
       {"table:[Name\tAge][Ann\t31]", "text"}},
      {"a size change ends the table",
       {{"Name", 72, 700}, {"Age", 200, 700}, {"Ann", 72, 687}, {"31", 200, 687},
        {"Big", 72, 660, Style{16}}, {"x", 200, 660, Style{16}}},
       {"table:[Name\tAge][Ann\t31]", "Big x"}},
      {"empty leading cell keeps its tab",
       {{"a", 72, 700}, {"b", 200, 700}, {"c", 200, 687}, {"d", 300, 687}},
       {"table:[a\tb][\tc\td]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(assemble_page(page_of(c.lines), kBody)), c.blocks) << c.name;
}

TEST(FindTable, ColumnCountAndWidths) {
  auto lines_with_columns = [](int k, float step) {
    LayoutPage page = page_of({});
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < k; ++c) add(page.chars, word("ab", 72 + c * step, 700 - 13.0f * row));
    return page_lines(page.chars);
  };
  struct Case {
    int columns;
    bool table;
  };
  // Two to eight columns make a table; nine are refused, matching the cluster limit in
  // plain_find_table.
  const Case cases[] = {{2, true}, {8, true}, {9, false}};
  for (const Case& c : cases) {
    auto lines = lines_with_columns(c.columns, 50);
    auto match = find_table(lines, 0, typical_gap(lines));
    EXPECT_EQ(match.has_value(), c.table) << c.columns;
    if (match) {
      EXPECT_EQ(match->table.col_widths.size(), std::size_t(c.columns));
    }
  }
  // Nine columns: no table, and the first line is text.
  LayoutPage nine = page_of({});
  for (int row = 0; row < 2; ++row)
    for (int c = 0; c < 9; ++c) add(nine.chars, word("ab", 72 + c * 50.0f, 700 - 13.0f * row));
  EXPECT_TRUE(std::holds_alternative<ParagraphBlock>(assemble_page(nine, kBody)[0]));

  // Lines ending at 400 with the last column at 380: 40 points, not 20.
  auto lines = page_lines(page_of({{"ab", 72, 700}, {"abcd", 380, 700}, {"ab", 72, 687},
                                   {"ab", 380, 687}})
                              .chars);
  auto match = find_table(lines, 0, std::nullopt);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->table.col_widths, (std::vector<float>{308, 40}));
  // Given starts alone, each width is the distance to the next start: 201 − 73 = 128 and 300 − 201
  // = 99, one fewer width than starts.
  EXPECT_EQ(column_widths({73, 201, 300}), (std::vector<float>{128, 99}));
}

// The table attempt's scan and column starts done the plain way, every attempt on its own: scan,
// gather and sort the starts, cluster them one by one. The page walk's shared work must give the
// same tables.
std::optional<TableMatch> plain_find_table(const std::vector<TextLine>& lines, std::size_t i,
                                           std::optional<float> typical) {
  // The run ends at a size more than a quarter off line i's (13 against 10 breaks, 12 does not),
  // at a gap above 2.2 × the larger of the typical gap (or 1.2 × size) and the line's size, or at
  // a one-segment line under 24 points right of line i's first start.
  const float s = lines[i].size;
  const float x0 = lines[i].segments.front().x_start;
  const float base = typical ? *typical : 1.2f * s;
  std::size_t counted = 1;
  std::size_t e = i + 1;
  for (; e < lines.size(); ++e) {
    const TextLine& line = lines[e];
    // A NaN size or y makes these comparisons false, so such a line never ends the run here.
    if (std::fabs(line.size - s) > 0.25f * s) break;
    if (lines[e - 1].y - line.y > 2.2f * larger_of(base, line.size)) break;
    if (line.segments.size() == 1 && line.segments.front().x_start < x0 + 24) break;
    // Line i is counted without checking its segments, so in the in-order pass a one-segment line
    // i still needs only one more multi-segment line.
    if (line.segments.size() >= 2) ++counted;
  }
  // One-segment lines further in stay inside the run but add neither a row count nor column
  // starts.
  if (counted < 2) return std::nullopt;
  std::vector<float> starts;
  for (std::size_t j = i; j < e; ++j)
    if (lines[j].segments.size() >= 2)
      for (const Segment& seg : lines[j].segments) starts.push_back(seg.x_start);
  // stable_sort keeps starts with equal keys in the order they were gathered, line by line.
  std::stable_sort(starts.begin(), starts.end(), [](float a, float b) {
    return total_order_key(a) < total_order_key(b);
  });
  std::vector<float> sums, counts;
  for (float start : starts) {
    // A start joins the current cluster while within 8 points of its running mean: 72 and 74 give
    // 73, then 200 starts another. The mean drifts, so 100 and 108 give 104 and 116, 12 past it,
    // opens a new cluster.
    if (!sums.empty() && start - sums.back() / counts.back() <= 8.0f) {
      sums.back() += start;
      counts.back() += 1;
    } else {
      sums.push_back(start);
      counts.push_back(1);
    }
  }
  // Fewer than two or more than eight clusters refuse the table.
  if (sums.size() < 2 || sums.size() > 8) return std::nullopt;
  std::vector<float> columns;
  for (std::size_t c = 0; c < sums.size(); ++c) columns.push_back(sums[c] / counts[c]);
  return table_of(lines, i, e, columns);
}

// Widths are compared as bits, so a NaN matches a NaN and −0 differs from +0, which float == would
// not give.
std::vector<uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// Random runs of segmented lines: grids, starts 8 points apart give or take a rounding or a
// little more, columns whose starts wander by a fraction of a point, sums that round (0.1, 1e7)
// or overflow, signed zeros, infinities and NaNs, size changes, wide gaps and indented
// one-segment lines.
std::vector<TextLine> random_lines(std::mt19937& rng) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> palettes = {
      {72, 122, 172, 222, 272, 322, 372, 422, 472, 522},
      {100, 108, std::nextafter(108.0f, 200.0f), 116, 124.00001f, 131.99999f, 140, 148, 156},
      {100, 108.5f, 117, 125.5f, 134, 142.5f, 151, 159.5f, 168, 176.5f},
      {100, 108.00001f, 116.00002f, 124.00003f, 132.00004f, 140.00005f, 148, 156, 164.1f, 172.2f},
      {0.1f, 8.1f, 16.1f, 0.3f, 300.3f},
      {1e7f, 1e7f + 1, 1e7f + 8, 1e7f + 9, 2e7f, 2e7f + 8},
      {-0.0f, 0.0f, 8, 1e-45f, 3e38f, inf, -inf, nan, -nan, 50},
  };
  // Between one column and the palette's size; a quarter of the pages get 300 to 699 lines, the
  // rest 1 to 60.
  const std::vector<float>& palette = palettes[rng() % palettes.size()];
  const std::size_t columns = 1 + rng() % palette.size();
  const std::size_t n = (rng() % 4 == 0) ? 300 + rng() % 400 : 1 + rng() % 60;
  const float sizes[] = {10, 10, 10, 10, 12, 13, nan};
  const bool jitter = rng() % 3 == 0;  // a column's starts differ a little from line to line
  std::vector<TextLine> lines;
  float y = 10000;
  for (std::size_t j = 0; j < n; ++j) {
    TextLine line;
    // One line in ten draws a size, 13 being more than a quarter off 10 (2.5), 12 within it, and
    // NaN among them.
    line.size = rng() % 10 == 0 ? sizes[rng() % 7] : 10;
    // A 40 point gap exceeds both 2.2 × 13 = 28.6 and, with no typical gap, 2.2 × 12 = 26.4, so it
    // ends any run.
    y -= rng() % 12 == 0 ? 40 : 13;
    line.y = rng() % 50 == 0 ? nan : y;
    std::vector<float> starts;
    // One line in six is a single segment 10 points in, which ends a run (under 24), or 30 in,
    // which stays inside it.
    if (rng() % 6 == 0) {
      starts.push_back(palette[0] + (rng() % 2 ? 30 : 10));
    } else {
      for (std::size_t c = 0; c < columns; ++c)
        if (rng() % 8 != 0) starts.push_back(palette[c] + (jitter ? 0.25f * float(rng() % 3) : 0));
      // Dropped columns are refilled so a multi-segment line keeps at least two segments.
      if (starts.empty()) starts.push_back(palette[0]);
      if (starts.size() == 1) starts.push_back(palette[1 + rng() % (palette.size() - 1)]);
    }
    for (float x : starts) {
      Segment seg;
      seg.x_start = x;
      seg.x_end = rng() % 40 == 0 ? nan : x + 5;
      seg.runs.push_back(TextRun{std::string(1, char('a' + rng() % 26)), 10, 0, 0});
      line.segments.push_back(seg);
    }
    line.x_start = starts.front();
    line.x_end = line.segments.back().x_end;
    lines.push_back(line);
  }
  return lines;
}

TEST(FindTable, PageWalkMatchesPlainAttempts) {
  // A fixed seed, so a failing trial and line can be rerun.
  std::mt19937 rng(20261217);
  std::size_t tables = 0, refusals = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const std::vector<TextLine> lines = random_lines(rng);
    const std::optional<float> typical =
        rng() % 2 ? std::optional<float>(13) : std::optional<float>();
    // Attempts at every line in order, then the page walk's own order (on to a table's end).
    for (bool walk : {false, true}) {
      // A new finder each pass, so neither pass reuses work the other did.
      TableFinder finder(lines, typical);
      for (std::size_t i = 0; i < lines.size();) {
        // The walk tries only lines of two or more segments and, after a table, moves on to its
        // end.
        if (walk && lines[i].segments.size() < 2) {
          ++i;
          continue;
        }
        const auto expected = plain_find_table(lines, i, typical);
        const auto got = finder.at(i);
        ASSERT_EQ(got.has_value(), expected.has_value()) << "trial " << trial << " line " << i;
        if (!expected) {
          ++refusals;
          ++i;
          continue;
        }
        ++tables;
        ASSERT_EQ(got->end, expected->end) << "trial " << trial << " line " << i;
        ASSERT_EQ(got->table.rows, expected->table.rows) << "trial " << trial << " line " << i;
        ASSERT_EQ(bits_of(got->table.col_widths), bits_of(expected->table.col_widths))
            << "trial " << trial << " line " << i;
        // In the in-order pass every following line is tried too, including those inside a found
        // table.
        i = walk ? expected->end : i + 1;
      }
    }
  }
  // The pages must give both outcomes for the comparison to mean anything.
  EXPECT_GT(tables, 0u);
  EXPECT_GT(refusals, 0u);
}

TEST(AssemblePage, Centring) {
  struct Case {
    float x;
    std::string text;
    bool centred;
  };
  // 612 wide: a line from 250 to 362 has its middle at 306.
  const Case cases[] = {
      {250, std::string(20, 'x'), true},  // 20 × 5.5 = 110 wide (250 to 360)
      {72, "x", false},                   // at the margin, however short
      {120, std::string(20, 'x'), false},
      {72, std::string(85, 'x'), false},  // margin to margin (72 to 539.5): middle, not set in
      {0.15f * 612, std::string(78, 'x'), false},  // starts at 15% of the width, not past it
  };
  // Centred needs a start past 15% of 612 = 91.8 and a middle near 306: 250 to 360 has 305, 120 to
  // 230 only 175, and 72 sits at the margin.
  for (const Case& c : cases) {
    auto blocks = assemble_page(page_of({{c.text, c.x, 700}}), kBody);
    EXPECT_EQ(para(blocks[0]).centred, c.centred) << c.x;
  }
}

TEST(AssemblePage, PicturesSplitParagraphsAndSortByTop) {
  // An image whose top, 695, lies between the lines at 700 and 680 splits their paragraph and sits
  // between them; at 100, below both, it follows the joined text.
  LayoutPage page = page_of({{"one", 72, 700}, {"two", 72, 680}});
  LayoutImage image;
  image.top = 695;
  image.width_pt = 100;
  image.height_pt = 50;
  page.images.push_back(image);
  EXPECT_EQ(texts(assemble_page(page, kBody)), (std::vector<std::string>{"one", "image", "two"}));

  LayoutImage low = image;
  low.top = 100;
  page.images = {low};
  EXPECT_EQ(texts(assemble_page(page, kBody)), (std::vector<std::string>{"one two", "image"}));
}

TEST(BuildLayoutDoc, PageBreaksBetweenPages) {
  std::vector<LayoutPage> pages = {page_of({}, 100), page_of({{"b", 72, 700}}, 500),
                                   page_of({{"c", 72, 700}})};
  pages[0].height = 150;
  // A break block comes before each page after the first, and the empty first page adds nothing
  // else; the document's size is the first page's, 100 × 150, even though it holds no text.
  LayoutDoc doc = build_layout_doc(pages, kBody);
  EXPECT_EQ(texts(doc.blocks), (std::vector<std::string>{"break", "b", "break", "c"}));
  EXPECT_EQ(doc.width, 100);
  EXPECT_EQ(doc.height, 150);
}

TEST(BodySizeAndScan, DocumentMeasures) {
  auto page_with = [](std::vector<LayoutChar> chars) {
    LayoutPage p;
    p.chars = std::move(chars);
    return p;
  };
  // With no letter at a positive size the default 11 is kept; in the mixed page 10, carried by two
  // letters, beats the single glyphs at 12, 14 and NaN.
  EXPECT_EQ(body_size({}), 11.0f);
  EXPECT_EQ(body_size({page_with(word("a", 0, 0, Style{-12}))}), 11.0f);  // mirrored
  EXPECT_EQ(body_size({page_with(word("..", 0, 0, Style{9}))}), 11.0f);   // no letters
  std::vector<LayoutChar> chars = word("a", 0, 0, Style{10});
  add(chars, word("b", 0, 0, Style{10}));
  add(chars, word("1", 0, 0, Style{12}));
  add(chars, word("c", 0, 0, Style{14}));
  add(chars, word("d", 0, 0, Style{std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_EQ(body_size({page_with(chars)}), 10.0f);

  // Spaces, tabs, line ends, the no-break space U+00A0 and U+3000 count as no text, and so do
  // pages with no glyphs; U+0000 counts as text.
  EXPECT_TRUE(has_no_text({}));
  EXPECT_TRUE(has_no_text({page_with(word(" \t\r\n", 0, 0)), LayoutPage{}}));
  std::vector<LayoutChar> nbsp = {LayoutChar{0xA0}, LayoutChar{0x3000}};
  EXPECT_TRUE(has_no_text({page_with(nbsp)}));
  EXPECT_FALSE(has_no_text({LayoutPage{}, page_with(word("x", 0, 0))}));
  EXPECT_FALSE(has_no_text({page_with({LayoutChar{0}})}));  // a control character counts
}

TEST(AssemblePage, ManyGlyphsOnOnePage) {
  // 50,000 glyphs on 500 lines: must finish (no quadratic behaviour in the line gathering).
  LayoutPage page;
  page.width = 612;
  for (int line = 0; line < 500; ++line)
    add(page.chars, word(std::string(100, 'x'), 10, 5000 - 10.0f * line, Style{1}, 0.5f));
  auto blocks = assemble_page(page, 1);
  EXPECT_FALSE(blocks.empty());
}

}  // namespace
}  // namespace tarvolin
