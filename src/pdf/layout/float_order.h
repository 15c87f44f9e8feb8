#pragma once
// Sorting keys for 32-bit floats in the IEEE 754 totalOrder (-NaN, -inf … -0, +0 … +inf, +NaN),
// so that sorts of positions stay well defined whatever a PDF holds; and the percentile built on
// it.

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvolin {

// A key whose unsigned order is the totalOrder of the floats.
inline uint32_t total_order_key(float v) {
  uint32_t bits = std::bit_cast<uint32_t>(v);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The larger of two values where a NaN gives way to the other value.
inline float larger_of(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

// The element at floor(p × (n − 1)) of the values sorted in totalOrder; nothing when empty.
std::optional<float> percentile(std::vector<float> values, float p);

}  // namespace tarvolin
