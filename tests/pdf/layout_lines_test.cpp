#include "pdf/layout/layout_lines.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "pdf/layout/float_order.h"
#include "pdf/layout/unicode_class.h"
#include "pdf/layout_fixtures.h"

namespace tarvolin {
namespace {

using testing::add;
using testing::Style;
using testing::word;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
  std::vector<std::string> out;
  for (const TextLine& line : lines) out.push_back(line_text(line));
  return out;
}

TEST(Percentile, IndexAndTotalOrder) {
  struct Case {
    std::vector<float> values;
    float p;
    std::optional<float> want;
  };
  const Case cases[] = {
      {{}, 0.5f, std::nullopt},
      {{14, 10, 12, 10}, 0.5f, 10.0f},  // floor(0.5 × 3) = 1 of 10, 10, 12, 14
      {{7}, 0.25f, 7.0f},
      {{1, 2, 3, 4, 5}, 0.25f, 2.0f},
      {{1, 2, 3, 4, 5}, 1.0f, 5.0f},
      {{kNaN, 1, -kInf}, 0.0f, -kInf},  // +NaN sorts last
      {{-kNaN, 1, 2}, 0.0f, -kNaN},     // -NaN sorts first
  };
  for (const Case& c : cases) {
    auto got = percentile(c.values, c.p);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(*c.want));
    }
  }
  // -0 comes before +0.
  EXPECT_TRUE(std::signbit(*percentile({0.0f, -0.0f}, 0.0f)));
}

TEST(PageLines, BaselineTolerance) {
  struct Case {
    float dy;          // baseline offset of the second character
    float second_size;
    std::size_t lines;
  };
  const Case cases[] = {
      {3, 10, 1},   // 3 ≤ 0.35 × 10
      {4, 10, 2},   // 4 > 3.5
      {4, 12, 1},   // 4 ≤ 0.35 × 12
      {kNaN, 10, 2},
      {3, kNaN, 1},  // a NaN size gives the line's own largest size
  };
  for (const Case& c : cases) {
    std::vector<LayoutChar> chars = word("aaaa", 72, 700);
    add(chars, word("b", 100, 700 + c.dy, Style{c.second_size}));
    EXPECT_EQ(page_lines(chars).size(), c.lines) << c.dy << " " << c.second_size;
  }
}

TEST(PageLines, ComparesWithTheLinesFirstBaselineNotARunningOne) {
  // Each character 3 points below the one before: the third is 6 below the first and starts a line.
  std::vector<LayoutChar> chars;
  add(chars, word("a", 72, 700));
  add(chars, word("b", 77, 697));
  add(chars, word("c", 82, 694));
  EXPECT_EQ(texts(page_lines(chars)), (std::vector<std::string>{"ab", "c"}));
}

TEST(PageLines, ReadingOrderAndControlCharacters) {
  std::vector<LayoutChar> chars;
  add(chars, word("World", 130, 700));
  add(chars, word("below", 72, 680));
  add(chars, word("Hello", 72, 700));
  chars.push_back(LayoutChar{0x07, 200, 205, 700, 10});   // a control character vanishes
  chars.push_back(LayoutChar{0x85, 205, 210, 700, 10});   // so does a C1 control
  EXPECT_EQ(texts(page_lines(chars)), (std::vector<std::string>{"Hello World", "below"}));
  // A line of spaces only gives no line.
  EXPECT_TRUE(page_lines(word("   ", 72, 700)).empty());
}

TEST(SplitSegments, GapsGiveSpacesOrSegments) {
  struct Case {
    float gap;  // between two words of size 10
    std::size_t segments;
    std::string text;  // line_text
  };
  const Case cases[] = {
      {0, 1, "abcd"},
      {2.5f, 1, "abcd"},   // not more than 0.25 × 10
      {2.6f, 1, "ab cd"},  // more than that restores the space
      {3, 1, "ab cd"},
      {25, 1, "ab cd"},    // not more than 2.5 × 10
      {26, 2, "ab cd"},    // a new segment, no inserted space
  };
  for (const Case& c : cases) {
    std::vector<LayoutChar> chars = word("ab", 72, 700);
    add(chars, word("cd", 82 + c.gap, 700));
    auto line = split_segments(chars);
    ASSERT_TRUE(line) << c.gap;
    EXPECT_EQ(line->segments.size(), c.segments) << c.gap;
    EXPECT_EQ(line_text(*line), c.text) << c.gap;
    if (c.segments == 1) {
      // The restored space joins the one run.
      EXPECT_EQ(line->segments[0].runs.size(), 1u) << c.gap;
    }
  }
}

TEST(SplitSegments, FlippedTextKeepsItsWords) {
  // A vertically mirrored text matrix gives negative sizes; the gap tests use their magnitude.
  std::vector<LayoutChar> chars = word("Flipped", 72, 700, Style{-11}, 5.5f);
  add(chars, word("text", 72 + 7 * 5.5f + 3, 700, Style{-11}, 5.5f));
  auto line = split_segments(chars);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->segments.size(), 1u);
  EXPECT_EQ(line_text(*line), "Flipped text");
}

TEST(SplitSegments, SpacesCollapseAndTrailingSpacesLeaveTheText) {
  std::vector<LayoutChar> chars = word("a  ", 72, 700);  // a, two spaces (5 points each)
  add(chars, word("b", 87 + 20, 700));                  // 20 points after the first space
  auto line = split_segments(chars);
  ASSERT_TRUE(line);
  // The gap to b is measured from the first space's right edge (82): 25 is no split.
  EXPECT_EQ(line->segments.size(), 1u);
  EXPECT_EQ(line_text(*line), "a b");

  auto trailing = split_segments(word("ab   ", 72, 700));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(line_text(*trailing), "ab");
  EXPECT_FLOAT_EQ(trailing->x_end, 87);  // right edge of the first trailing space

  EXPECT_EQ(line_text(*split_segments(word("  ab", 72, 700))), "ab");
  EXPECT_FLOAT_EQ(split_segments(word("  ab", 72, 700))->x_start, 82);
}

TEST(SplitSegments, RunsByStyleAndSize) {
  struct Case {
    std::vector<LayoutChar> chars;
    std::vector<TextRun> runs;
  };
  auto line = [](std::initializer_list<std::vector<LayoutChar>> parts) {
    std::vector<LayoutChar> chars;
    for (const auto& p : parts) add(chars, p);
    return chars;
  };
  const Style bold{10, 1, 0};
  const Case cases[] = {
      {line({word("one ", 0, 700), word("two", 20, 700, bold), word(" three", 35, 700)}),
       {{"one ", 10, 0, 0}, {"two ", 10, 1, 0}, {"three", 10, 0, 0}}},
      {line({word("ab", 0, 700), word("cd", 10, 700, Style{10.5f})}), {{"abcd", 10, 0, 0}}},
      {line({word("ab", 0, 700), word("cd", 10, 700, Style{10.6f})}),
       {{"ab", 10, 0, 0}, {"cd", 10.6f, 0, 0}}},
      // A space, written or restored, takes the style and size of the character before it.
      {line({word("ab", 0, 700), word(" ", 10, 700, Style{1, 1, 1}), word("cd", 15, 700)}),
       {{"ab cd", 10, 0, 0}}},
      {line({word("ab", 0, 700), word("cd", 13, 700, bold)}), {{"ab ", 10, 0, 0}, {"cd", 10, 1, 0}}},
  };
  for (const Case& c : cases) {
    auto got = split_segments(c.chars);
    ASSERT_TRUE(got);
    EXPECT_EQ(line_runs(*got), c.runs);
  }
}

TEST(SplitSegments, DominantSize) {
  struct Case {
    int small, large;  // characters at 10 and at 14 points
    float size;
  };
  const Case cases[] = {{20, 5, 10}, {10, 10, 14}, {5, 20, 14}, {1, 0, 10}};
  for (const Case& c : cases) {
    std::vector<LayoutChar> chars = word(std::string(c.small, 'a'), 0, 700, Style{10}, 5);
    add(chars, word(std::string(c.large, 'b'), 5.0f * c.small, 700, Style{14}, 5));
    EXPECT_EQ(split_segments(chars)->size, c.size) << c.small << "/" << c.large;
  }
}

TEST(LineRunsAndText, SegmentsJoinWithOneSpace) {
  std::vector<LayoutChar> chars = word("Name", 72, 700);
  add(chars, word("Age", 200, 700));
  auto line = split_segments(chars);
  ASSERT_TRUE(line);
  ASSERT_EQ(line->segments.size(), 2u);
  EXPECT_EQ(line_text(*line), "Name Age");
  EXPECT_EQ(line_runs(*line), (std::vector<TextRun>{{"Name Age", 10, 0, 0}}));
}

TEST(PushRun, MergeRule) {
  std::vector<TextRun> runs;
  push_run(runs, "", 0, 0, 10);
  EXPECT_TRUE(runs.empty());
  push_run(runs, "a", 0, 0, 10);
  push_run(runs, "b", 0, 0, 10.59f);  // keeps the first size
  push_run(runs, "c", 0, 1, 10);
  push_run(runs, "d", 0, 1, kNaN);
  // A NaN size never matches, so "d" opens a run of its own.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (TextRun{"ab", 10, 0, 0}));
  EXPECT_EQ(runs[1], (TextRun{"c", 10, 0, 1}));
  EXPECT_EQ(runs[2].text, "d");
}

TEST(LineGaps, LikeSizedPairsOnly) {
  auto line_at = [](float y, float size) {
    TextLine l;
    l.y = y;
    l.size = size;
    return l;
  };
  struct Case {
    std::vector<TextLine> lines;
    std::vector<float> gaps;
  };
  const Case cases[] = {
      {{line_at(700, 12), line_at(686, 12), line_at(672, 12)}, {14, 14}},
      {{line_at(700, 12), line_at(686, 20), line_at(672, 12)}, {}},
      {{line_at(700, 12), line_at(660, 12)}, {}},  // 40 ≥ 3 × 12
      {{line_at(700, 12), line_at(700, 12)}, {}},  // no distance
  };
  for (const Case& c : cases) EXPECT_EQ(line_gaps(c.lines), c.gaps);
  EXPECT_EQ(typical_gap({line_at(700, 12), line_at(686, 12), line_at(676, 12)}), 10.0f);
  EXPECT_FALSE(typical_gap({}).has_value());
}

TEST(PageLines, BadSizesDoNotCrash) {
  std::vector<LayoutChar> chars;
  const float sizes[] = {0, -10, kNaN, kInf, -kInf};
  float x = 0;
  for (float s : sizes) add(chars, word("ab", x += 20, 700, Style{s}, 4));
  chars.push_back(LayoutChar{'z', kNaN, kNaN, kNaN, 10});
  auto lines = page_lines(chars);
  std::size_t letters = 0;
  for (const auto& l : lines) letters += line_text(l).size();
  EXPECT_GE(letters, 11u);
}

// The characters of a UTF-8 text reversed, as a right-to-left line lays them out from the left.
std::string shown_reversed(const std::string& text) {
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    i += c.length;
    chars.push_back(c.code);
  }
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) append_utf8(out, *it);
  return out;
}

TEST(SplitSegments, RightToLeftLinesReadInWritingOrder) {
  // Each case is the line as laid out from the left, one part after another (a gap of 40
  // points between parts makes a new segment), and the text a reader reads.
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Arabic", {shown_reversed("مرحبا بالعالم")}, "مرحبا بالعالم"},
      {"Hebrew", {shown_reversed("שלום עולם")}, "שלום עולם"},
      {"Hebrew with a number", {"2024 " + shown_reversed("שנת")}, "שנת 2024"},
      {"Latin line with a Hebrew word",
       {"see " + shown_reversed("שלום") + " here"},
       "see שלום here"},
      {"Hebrew line with a Latin word",
       {shown_reversed("עולם") + " PDF " + shown_reversed("שלום")},
       "שלום PDF עולם"},
      {"segments read from the right",
       {shown_reversed("שני"), shown_reversed("ראשון")},
       "ראשון שני"},
      // The line reads from the right only when its right-to-left letters are the more.
      {"as many Latin letters as Hebrew", {"ab " + shown_reversed("של")}, "ab של"},
      {"as many Latin letters as Hebrew, in segments",
       {"ab", shown_reversed("של")},
       "ab של"},
      {"one Hebrew letter more", {"ab " + shown_reversed("שלו")}, "שלו ab"},
      {"Latin only", {"plain", "text"}, "plain text"},
  };
  for (const Case& c : cases) {
    std::vector<LayoutChar> chars;
    float x = 72;
    for (const std::string& part : c.parts) {
      add(chars, word(part, x, 700));
      x += 5 * static_cast<float>(count_chars(part)) + 40;
    }
    auto line = split_segments(chars);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line_text(*line), c.want) << c.name;
    std::string runs;
    for (const TextRun& run : line_runs(*line)) runs += run.text;
    EXPECT_EQ(runs, c.want) << c.name;
    // The geometry stays as laid out.
    EXPECT_FLOAT_EQ(line->x_start, 72) << c.name;
  }
}

TEST(SplitSegments, RightToLeftCharactersKeepTheirStyle) {
  // A bold word in a Hebrew line stays bold once the line is put in reading order.
  std::vector<LayoutChar> chars = word(shown_reversed("רגיל"), 72, 700);
  add(chars, word(shown_reversed("מודגש"), 96, 700, Style{10, 1, 0}));
  auto line = split_segments(chars);
  ASSERT_TRUE(line);
  EXPECT_EQ(line_runs(*line),
            (std::vector<TextRun>{{"מודגש", 10, 1, 0}, {" רגיל", 10, 0, 0}}));
}

// The ASCII range is answered without the character database: every answer must still be the
// database's.
TEST(UnicodeClass, AsciiAgreesWithTheCharacterDatabase) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const auto u = static_cast<UChar32>(c);
    const int8_t type = u_charType(u);
    const UCharDirection d = u_charDirection(u);
    EXPECT_EQ(is_alphabetic(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_ALPHABETIC))) << u;
    EXPECT_EQ(is_numeric(c), type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                                 type == U_OTHER_NUMBER) << u;
    EXPECT_EQ(is_lowercase(c), static_cast<bool>(u_hasBinaryProperty(u, UCHAR_LOWERCASE))) << u;
    EXPECT_EQ(is_right_to_left(c), d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) << u;
    EXPECT_EQ(is_left_to_right(c), d == U_LEFT_TO_RIGHT) << u;
  }
}

}  // namespace
}  // namespace tarvolin
