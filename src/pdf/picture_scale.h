#pragma once
// The size pictures are kept at in converted documents, and the linear (triangle) filter that
// shrinks them: never enlarged, at most 1600 pixels wide.

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvolin {

// 8-bit RGBA pixels, rows of 4 × width bytes without gaps.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Three pixels per point of the picture's box width, kept within 300 to 1600.
uint32_t picture_target_width(float width_pt);
// The pixel size a picture of w × h pixels is stored at for target width t: unchanged when it is
// not wider than t, else fitted into t × 8t keeping its aspect ratio.
std::pair<uint32_t, uint32_t> picture_stored_size(uint32_t w, uint32_t h, uint32_t target);
// The picture resampled to width × height with a triangle filter.
Pixels scale_triangle(const Pixels& source, uint32_t width, uint32_t height);

}  // namespace tarvolin
