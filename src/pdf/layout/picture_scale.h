#pragma once
// The size pictures are kept at in converted documents, and the linear (triangle) filter that
// shrinks them: never enlarged, at most 1600 pixels wide.

#include <cstddef>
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

// Pixels read in place: grey (1 byte), or colour of 3 or 4 bytes in red-green-blue or
// blue-green-red order. A fourth byte is alpha only when `alpha` is set; otherwise the
// picture is opaque.
struct PixelView {
  const uint8_t* data = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  std::size_t stride = 0;
  int bytes_per_pixel = 4;
  bool bgr = false;
  bool alpha = false;
};
PixelView view_of(const Pixels& pixels);

// Three pixels per point of the picture's box width, kept within 300 to 1600.
uint32_t picture_target_width(float width_pt);
// The pixel size a picture of w × h pixels is stored at for target width t: unchanged when it is
// not wider than t, else fitted into t × 8t keeping its aspect ratio.
std::pair<uint32_t, uint32_t> picture_stored_size(uint32_t w, uint32_t h, uint32_t target);
// The picture resampled to width × height with a triangle filter. Rows are filtered as they
// are needed, so the memory beyond the result is a few rows.
Pixels scale_triangle(const PixelView& source, uint32_t width, uint32_t height);
inline Pixels scale_triangle(const Pixels& source, uint32_t width, uint32_t height) {
  return scale_triangle(view_of(source), width, height);
}
// The view's pixels as RGBA, unscaled.
Pixels to_rgba(const PixelView& source);
// The picture turned clockwise by `quarters` quarter turns.
Pixels turn_clockwise(const Pixels& source, int quarters);
// The pixels without alpha, rows without gaps: grey (the red channel) for 1 channel,
// red-green-blue for 3.
std::vector<uint8_t> opaque_channels(const Pixels& pixels, int channels);

}  // namespace tarvolin
