/*
 * Shrinks pictures for storage and repacks their pixels. picture_target_width turns a box width
 * into a target pixel width, and picture_stored_size fits the picture's own pixel size to that
 * target. scale_triangle then resamples in two passes. triangle_taps works out once per axis which
 * source samples feed each output sample and with what weight. Rows are filtered across as the
 * vertical windows reach them, and each output row sums those cached rows down. to_rgba,
 * turn_clockwise and opaque_channels convert between the view formats, packed RGBA and plain grey
 * or RGB.
 */
#include "pdf/layout/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace tarvolin {

namespace {

// The contributions of the source samples to each output sample along one axis.
struct Taps {
  // All four vectors are indexed by output sample. The weights from weights[offset[o]] to
  // weights[offset[o] + count[o] - 1] apply to source samples first[o], first[o] + 1 and so on,
  // and may include zeros at the ends of the window.
  std::vector<uint32_t> first;       // per output sample, the first source index
  std::vector<uint32_t> count;       // per output sample, the number of weights
  std::vector<std::size_t> offset;   // per output sample, where its weights start
  std::vector<float> weights;        // normalised
};

Taps triangle_taps(uint32_t in, uint32_t out) {
  Taps taps;
  // scale is the number of source samples per output sample. When shrinking, the triangle widens
  // to scale samples on each side so every source sample contributes; when enlarging, support
  // stays 1 and the filter is plain linear interpolation. in and out must be nonzero, which
  // scale_triangle checks before calling.
  const double scale = static_cast<double>(in) / out;
  const double support = std::max(scale, 1.0);
  std::vector<double> w;
  for (uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    // Clamping cuts the window at the picture's edges, and normalising by the remaining sum keeps
    // edge samples at full strength.
    const auto first = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, int64_t{in} - 1));
    const auto last = static_cast<uint32_t>(std::clamp<int64_t>(hi, 0, int64_t{in} - 1));
    w.clear();
    double sum = 0;
    for (uint32_t i = first; i <= last; ++i) {
      // Example with in 4 and out 2: scale and support are 2, output 0 centres at 1.0, and the
      // window is clamped to 0..3. The raw weights are 0.75, 0.75, 0.25 and 0, which sum to 1.75
      // and normalise to about 0.43, 0.43, 0.14 and 0.
      w.push_back(std::max(0.0, 1.0 - std::fabs((i + 0.5 - center) / support)));
      sum += w.back();
    }
    if (sum <= 0) {  // the nearest sample alone
      std::fill(w.begin(), w.end(), 0.0);
      const auto nearest = static_cast<int64_t>(center) - first;
      w[static_cast<std::size_t>(std::clamp<int64_t>(nearest, 0, int64_t(w.size()) - 1))] = 1;
      sum = 1;
    }
    taps.first.push_back(first);
    taps.count.push_back(static_cast<uint32_t>(w.size()));
    taps.offset.push_back(taps.weights.size());
    for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
  }
  return taps;
}

// The RGBA value of pixel x of a source row.
void rgba_at(const PixelView& s, const uint8_t* row, uint32_t x, uint8_t out[4]) {
  // Grey is copied into all three colour channels, and for colour views bgr swaps red and blue.
  // Alpha is read only from a fourth byte with the alpha flag set, so 3-byte views, and 4-byte
  // views without the flag, come out opaque.
  const uint8_t* p = row + std::size_t{x} * s.bytes_per_pixel;
  if (s.bytes_per_pixel == 1) {
    out[0] = out[1] = out[2] = p[0];
  } else {
    out[0] = s.bgr ? p[2] : p[0];
    out[1] = p[1];
    out[2] = s.bgr ? p[0] : p[2];
  }
  out[3] = (s.bytes_per_pixel == 4 && s.alpha) ? p[3] : 255;
}

// Weighted sums are rounded to the nearest integer and clamped, so float drift past 0 or 255
// cannot wrap.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// The view borrows the buffer, so the pixels must outlive it; it reads them as 4-byte
// red-green-blue-alpha with alpha honoured.
PixelView view_of(const Pixels& pixels) {
  return PixelView{pixels.rgba.data(), pixels.width, pixels.height,
                   std::size_t{pixels.width} * 4, 4, false, true};
}

uint32_t picture_target_width(float width_pt) {
  // Non-positive or NaN values become 0, and values too large become the maximum, before the
  // conversion, which would otherwise be undefined; the clamp then lifts them to 300 or caps them
  // at 1600. Example: 200 pt gives 600, 50 pt gives 150 raised to 300, and 1000 pt gives 3000 cut
  // to 1600.
  const float v = std::trunc(3 * width_pt);
  uint32_t t;
  if (!(v > 0))
    t = 0;
  else if (v >= 4294967296.0f)
    t = std::numeric_limits<uint32_t>::max();
  else
    t = static_cast<uint32_t>(v);
  return std::clamp<uint32_t>(t, 300, 1600);
}

std::pair<uint32_t, uint32_t> picture_stored_size(uint32_t w, uint32_t h, uint32_t target) {
  if (w <= target) return {w, h};
  // The smaller ratio wins, so the width fits target and the height fits 8 × target. Example with
  // target 1600: 3200 × 1000 scales by 0.5 to 1600 × 500, and 2000 × 40000 scales by 0.32 (not
  // 0.8) to 640 × 12800. A zero height is read as 1, and each side ends up at least 1.
  const double ratio =
      std::min(static_cast<double>(target) / w, 8.0 * target / std::max<uint32_t>(h, 1));
  auto side = [&](uint32_t v) {
    return static_cast<uint32_t>(std::max<double>(1, std::round(v * ratio)));
  };
  return {side(w), side(h)};
}

Pixels to_rgba(const PixelView& source) {
  Pixels out;
  out.width = source.width;
  out.height = source.height;
  out.rgba.resize(std::size_t{source.width} * source.height * 4);
  for (uint32_t y = 0; y < source.height; ++y) {
    // Rows advance by stride, so any padding after a source row is skipped and the result is
    // packed.
    const uint8_t* row = source.data + std::size_t{y} * source.stride;
    uint8_t* dst = out.rgba.data() + std::size_t{y} * source.width * 4;
    for (uint32_t x = 0; x < source.width; ++x) rgba_at(source, row, x, dst + std::size_t{x} * 4);
  }
  return out;
}

std::vector<uint8_t> opaque_channels(const Pixels& pixels, int channels) {
  const std::size_t count = std::size_t{pixels.width} * pixels.height;
  const auto n = static_cast<std::size_t>(channels);
  // The first `channels` bytes of each pixel are kept: 1 leaves red, 3 leaves red-green-blue, and
  // alpha is dropped.
  std::vector<uint8_t> out(count * n);
  for (std::size_t i = 0; i < count; ++i)
    std::copy_n(pixels.rgba.data() + i * 4, n, out.data() + i * n);
  return out;
}

Pixels scale_triangle(const PixelView& source, uint32_t width, uint32_t height) {
  Pixels out;
  out.width = width;
  out.height = height;
  // An empty source or target returns the asked dimensions with no pixel data, before any tap
  // computation divides by the output size.
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
  const Taps across = triangle_taps(source.width, width);
  const Taps down = triangle_taps(source.height, height);

  // Source rows filtered across, kept only while an output row still needs them: the windows
  // of the vertical taps only move down.
  std::deque<std::vector<float>> rows;
  uint32_t first_row = 0;  // the source index of rows.front()
  auto filtered_row = [&](uint32_t y) {
    const uint8_t* row = source.data + std::size_t{y} * source.stride;
    std::vector<float> dst(std::size_t{width} * 4);
    uint8_t px[4];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = across.weights.data() + across.offset[x];
      for (uint32_t k = 0; k < across.count[x]; ++k) {
        rgba_at(source, row, across.first[x] + k, px);
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * px[c];
      }
      std::copy_n(acc, 4, dst.data() + std::size_t{x} * 4);
    }
    return dst;
  };

  out.rgba.resize(std::size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t lo = down.first[y];
    const uint32_t hi = lo + down.count[y];  // one past the last
    // down.first never decreases as y grows, since the centres grow and the clamp keeps their
    // order. So rows above the window are dropped for good and each source row is filtered across
    // at most once. After this step first_row equals lo, which makes the row index below simply k.
    while (!rows.empty() && first_row < lo) {
      rows.pop_front();
      ++first_row;
    }
    // When the window has moved past every cached row, caching restarts at lo.
    if (rows.empty()) first_row = lo;
    while (first_row + rows.size() < hi)
      rows.push_back(filtered_row(first_row + static_cast<uint32_t>(rows.size())));
    const float* w = down.weights.data() + down.offset[y];
    uint8_t* dst = out.rgba.data() + std::size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < down.count[y]; ++k) {
        const float* px = rows[lo - first_row + k].data() + std::size_t{x} * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * px[c];
      }
      for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + c] = to_byte(acc[c]);
    }
  }
  return out;
}

Pixels turn_clockwise(const Pixels& source, int quarters) {
  // Masking with 3 reduces any count to 0 to 3 turns, including a negative count: -1 becomes 3.
  quarters &= 3;
  const uint32_t w = source.width, h = source.height;
  Pixels out;
  out.width = quarters & 1 ? h : w;
  out.height = quarters & 1 ? w : h;
  out.rgba.resize(source.rgba.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t tx = x, ty = y;
      switch (quarters) {
        // Example with w 3 and h 2: the top-left pixel (0,0) goes to (1,0), the top-right corner
        // of the 2 × 3 result, which is a clockwise turn.
        case 1: tx = h - 1 - y; ty = x; break;
        case 2: tx = w - 1 - x; ty = h - 1 - y; break;
        case 3: tx = y; ty = w - 1 - x; break;
        default: break;
      }
      std::copy_n(source.rgba.data() + (std::size_t{y} * w + x) * 4, 4,
                  out.rgba.data() + (std::size_t{ty} * out.width + tx) * 4);
    }
  }
  return out;
}

}  // namespace tarvolin
