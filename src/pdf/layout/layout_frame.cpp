/*
 * Places the engine's characters in a page's reading frame. quarter_of rounds each character's
 * matrix to a quarter turn, and page_turn picks the turn most non-space characters vote for.
 * place_chars then measures each character's box, baseline and size in its own turn and stores
 * that turn relative to the frame. Zero-width spaces in turned characters are handed to
 * place_added_spaces.
 */
#include "pdf/layout/layout_frame.h"

#include <algorithm>
#include <cmath>

#include "pdf/layout/layout_added_spaces.h"
#include "utf8.h"

namespace tarvolin {

namespace {

// The d entry of a character matrix seen in a frame turned `t` quarters.
float vertical_scale(const pdfium::Matrix& m, int t) {
  switch (t & 3) {
    case 1: return -m.c;
    case 2: return -m.d;
    case 3: return m.c;
    default: return m.d;
  }
}

}  // namespace

FramePoint Frame::point_turned(float px, float py, int quarters) const {
  switch (quarters & 3) {
    // Example for one quarter: with box bottom 0 and right 600, the page point (100, 50) lands at
    // (50, 500).
    case 1: return {py - box.bottom, box.right - px};
    case 2: return {box.right - px, box.top - py};
    case 3: return {box.top - py, px - box.left};
    default: return {px, py};
  }
}

std::optional<int> quarter_of(const pdfium::Matrix& m) {
  // When both a and b are zero or NaN, neither comparison holds, so there is no direction.
  if (!(std::fabs(m.a) > 0 || std::fabs(m.b) > 0)) return std::nullopt;
  if (std::fabs(m.a) >= std::fabs(m.b)) return m.a > 0 ? 0 : 2;
  return m.b > 0 ? 1 : 3;
}

int page_turn(const std::vector<RawChar>& raw, int shown) {
  std::size_t votes[4] = {0, 0, 0, 0};
  for (const RawChar& c : raw)
    if (c.quarter >= 0 && !is_white_space(c.u)) ++votes[c.quarter];
  // Starting at the shown turn and replacing it only on a strictly larger count keeps ties on that
  // turn, or on the smaller turn otherwise.
  int best = shown & 3;
  for (int q = 0; q < 4; ++q)
    if (votes[q] > votes[best]) best = q;
  return best;
}

std::vector<LayoutChar> place_chars(const std::vector<RawChar>& raw, const Frame& frame) {
  std::vector<LayoutChar> chars;
  chars.reserve(raw.size());
  std::vector<bool> added;
  for (const RawChar& r : raw) {
    const int own = r.quarter < 0 ? frame.turn : r.quarter;
    LayoutChar c;
    c.ch = r.u;
    const FramePoint a = frame.point_turned(r.box.left, r.box.top, own);
    const FramePoint b = frame.point_turned(r.box.right, r.box.bottom, own);
    c.x0 = std::min(a.x, b.x);
    c.x1 = std::max(a.x, b.x);
    c.y = r.has_origin
              ? frame.point_turned(static_cast<float>(r.ox), static_cast<float>(r.oy), own).y
              : std::min(a.y, b.y);
    c.bold = r.bold;
    c.italic = r.italic;
    c.size = r.has_matrix ? r.font_size * vertical_scale(r.m, own) : 0.0f;
    c.turn = static_cast<uint8_t>((own - frame.turn) & 3);
    chars.push_back(c);
    // A zero-width white-space character in a turned character is marked for place_added_spaces.
    added.push_back(own != 0 && c.x0 == c.x1 && is_white_space(c.ch));
  }
  place_added_spaces(chars, added);
  return chars;
}

}  // namespace tarvolin
