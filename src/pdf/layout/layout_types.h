#pragma once
// The records of the layout analysis: what is read of each page (characters and pictures), the
// lines and runs built from them, and the blocks the text, web-page and Word writers consume.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvolin {

// One text character of a page, in PDF points with y growing upward.
struct LayoutChar {
  uint32_t ch = 0;
  float x0 = 0;  // left edge of the loose box
  float x1 = 0;  // right edge of the loose box
  float y = 0;   // baseline
  float size = 0;  // negative under a mirrored text matrix, 0 when unknown
  uint8_t bold = 0;
  uint8_t italic = 0;
  // Quarter turns counterclockwise from the page's reading frame to the frame the character
  // runs upright in; its measures above are taken in its own frame.
  uint8_t turn = 0;
};

// One picture of a page, already encoded as a complete PNG file.
struct LayoutImage {
  std::vector<uint8_t> png;
  float top = 0;
  float width_pt = 0;
  float height_pt = 0;
  uint32_t px_w = 0;
  uint32_t px_h = 0;
};

struct LayoutPage {
  std::vector<LayoutChar> chars;
  std::vector<LayoutImage> images;
  float width = 0;
  float height = 0;
};

// A piece of text in one style; `size` is that of its first character.
struct TextRun {
  std::string text;
  float size = 0;
  uint8_t bold = 0;
  uint8_t italic = 0;
  bool operator==(const TextRun&) const = default;
};

// A stretch of a line between large gaps.
struct Segment {
  std::vector<TextRun> runs;
  float x_start = 0;
  float x_end = 0;
};

struct TextLine {
  std::vector<Segment> segments;
  float y = 0;
  float x_start = 0;
  float x_end = 0;
  float size = 0;  // the dominant font size
  // Read from right to left: each segment's text is in reading order, and the segments are
  // read from the last to the first.
  bool rtl = false;
};

struct ParagraphBlock {
  std::vector<TextRun> runs;
  std::optional<int> heading;  // 1, 2 or 3
  bool centred = false;
};

struct TableBlock {
  // Exactly one cell per column in every row; a cell is a run list.
  std::vector<std::vector<std::vector<TextRun>>> rows;
  std::vector<float> col_widths;  // points
};

struct ImageBlock {
  LayoutImage image;
};

struct PageBreakBlock {};

using Block = std::variant<ParagraphBlock, TableBlock, ImageBlock, PageBreakBlock>;

// The whole document in reading order, with the first page's size in points.
struct LayoutDoc {
  std::vector<Block> blocks;
  float width = 0;
  float height = 0;
};

}  // namespace tarvolin
