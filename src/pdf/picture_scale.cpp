/*
 * Sizes pictures for storage and resamples RGBA pixels with a separable triangle filter.
 * picture_target_width turns a width in points into a pixel width, and picture_stored_size shrinks
 * a picture only when it is wider than that. scale_triangle builds the weights for each axis,
 * filters every source row into a float buffer, then filters that buffer's columns into bytes.
 */
#include "pdf/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvolin {

namespace {

// The contributions of the source samples to each output sample along one axis.
struct Taps {
  // For output sample o, the weights from offset[o] to offset[o] + count[o] apply to the source
  // samples that start at first[o], and they sum to 1.
  std::vector<uint32_t> first;   // per output sample, the first source index
  std::vector<uint32_t> count;   // per output sample, the number of weights
  std::vector<float> weights;    // concatenated, normalised
  std::vector<std::size_t> offset;
};

// When shrinking, the support grows with the scale, so each output sample blends all the source
// samples it covers; when enlarging, the support is 1 and the filter interpolates linearly. For
// in=4 and out=2, the scale and support are 2 and output 0 is centred at 1. Its raw weights for
// sources 0 to 3 are 0.75, 0.75, 0.25 and 0, which normalise to about 0.43, 0.43, 0.14 and 0.
Taps triangle_taps(uint32_t in, uint32_t out) {
  Taps taps;
  const double scale = static_cast<double>(in) / out;
  const double support = std::max(scale, 1.0);
  for (uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    // Samples past either edge are left out, and dividing by sum hands their share to the samples
    // that remain.
    const uint32_t first = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, in - 1));
    const uint32_t last = static_cast<uint32_t>(std::clamp<int64_t>(hi, 0, in - 1));
    taps.first.push_back(first);
    taps.offset.push_back(taps.weights.size());
    double sum = 0;
    std::vector<double> w;
    for (uint32_t i = first; i <= last; ++i) {
      double t = std::fabs((i + 0.5 - center) / support);
      w.push_back(std::max(0.0, 1.0 - t));
      sum += w.back();
    }
    // If every weight in the window comes out zero, the sample under the centre takes all the
    // weight, with its index held inside the window.
    if (sum <= 0) {  // the nearest sample alone
      std::fill(w.begin(), w.end(), 0.0);
      w[std::min<std::size_t>(static_cast<std::size_t>(center) - first, w.size() - 1)] = 1;
      sum = 1;
    }
    for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
    taps.count.push_back(static_cast<uint32_t>(w.size()));
  }
  return taps;
}

// Rounds to the nearest integer and clamps to 0 to 255, because float sums can land just outside
// that range.
uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Three pixels per point, kept between 300 and 1600: 200 pt gives 600, 50 pt gives 300 and 1000 pt
// gives 1600. NaN and negative widths fall to 0 and then to 300; huge widths saturate before the
// conversion.
uint32_t picture_target_width(float width_pt) {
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

// The ratio also limits the height to 8 × target. For example, 3000 × 1000 with a target of 1000
// becomes 1000 × 333, and 2000 × 40000 becomes 400 × 8000. No side drops below 1.
std::pair<uint32_t, uint32_t> picture_stored_size(uint32_t w, uint32_t h, uint32_t target) {
  if (w <= target) return {w, h};
  const double ratio =
      std::min(static_cast<double>(target) / w, 8.0 * target / std::max<uint32_t>(h, 1));
  auto side = [&](uint32_t v) {
    return static_cast<uint32_t>(std::max<double>(1, std::round(v * ratio)));
  };
  return {side(w), side(h)};
}

Pixels scale_triangle(const Pixels& source, uint32_t width, uint32_t height) {
  Pixels out;
  out.width = width;
  out.height = height;
  // With any zero dimension, the result has the requested width and height but no pixels.
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) return out;
  const Taps across = triangle_taps(source.width, width);
  const Taps down = triangle_taps(source.height, height);

  // Horizontal pass into floats (width × source height), then the vertical pass.
  std::vector<float> mid(std::size_t{width} * source.height * 4);
  // mid holds width × source.height RGBA floats, so fractions are kept until the one rounding in
  // the vertical pass.
  for (uint32_t y = 0; y < source.height; ++y) {
    const uint8_t* row = source.rgba.data() + std::size_t{y} * source.width * 4;
    float* dst = mid.data() + std::size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const float* w = across.weights.data() + across.offset[x];
      for (uint32_t k = 0; k < across.count[x]; ++k) {
        const uint8_t* px = row + std::size_t{across.first[x] + k} * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * px[c];
      }
      std::copy_n(acc, 4, dst + std::size_t{x} * 4);
    }
  }
  out.rgba.resize(std::size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const float* w = down.weights.data() + down.offset[y];
    uint8_t* dst = out.rgba.data() + std::size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < down.count[y]; ++k) {
        const float* px = mid.data() + (std::size_t{down.first[y] + k} * width + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * px[c];
      }
      // Each channel, alpha included, is filtered on its own with the same weights.
      for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + c] = to_byte(acc[c]);
    }
  }
  return out;
}

}  // namespace tarvolin
