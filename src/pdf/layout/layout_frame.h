#pragma once
// The reading frame of a page: the quarter turn most of its characters run upright in, and the
// placing of the characters the engine reports in it.

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/layout/layout_types.h"
#include "pdf/pdfium_api.h"

namespace tarvolin {

// A point measured in a frame turned a number of quarters from the page.
struct FramePoint {
  float x = 0;
  float y = 0;
};

// Where a page is read from: the quarter turn in which most of its characters run upright, and
// the page's box in PDF space. Coordinates in a turned frame are measured from the box's edges;
// the unturned frame keeps the PDF's own coordinates.
struct Frame {
  int turn = 0;  // quarter turns counterclockwise of the text's baseline
  pdfium::RectF box{};

  // The page point (px, py) in the frame turned `quarters` over the same box; a character that
  // runs across the page's reading frame is measured in its own turn, not the frame's.
  FramePoint point_turned(float px, float py, int quarters) const;
  // The page point (px, py) in this frame.
  FramePoint point(float px, float py) const { return point_turned(px, py, turn); }
};

// The direction a character's baseline runs, rounded to a quarter turn; nothing when the
// matrix gives none.
std::optional<int> quarter_of(const pdfium::Matrix& m);

// What the engine tells of one character, before it is placed in a frame.
struct RawChar {
  unsigned int u = 0;
  pdfium::RectF box{};
  bool has_origin = false;
  double ox = 0, oy = 0;
  bool has_matrix = false;
  pdfium::Matrix m{};
  float font_size = 0;
  uint8_t bold = 0, italic = 0;
  int quarter = -1;  // -1: runs with the page
};

// The turn most characters run in; white space does not vote. A tie, or a page without votes,
// goes to the turn the page is shown in (`shown`), then to the smaller turn.
int page_turn(const std::vector<RawChar>& raw, int shown);

// The characters placed in the page's reading frame.
std::vector<LayoutChar> place_chars(const std::vector<RawChar>& raw, const Frame& frame);

}  // namespace tarvolin
