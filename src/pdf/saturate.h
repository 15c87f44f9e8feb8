#pragma once
// Rounding of layout measures to whole units: nearest, halves away from zero, computed on 32-bit
// floats, then saturated to the target type (negatives and NaN give 0, too large gives the
// maximum).

#include <cmath>
#include <limits>

namespace tarvolin {

template <class Int>
Int round_saturate(float value) {
  float r = std::round(value);
  if (!(r > 0)) return 0;
  if (r >= static_cast<float>(std::numeric_limits<Int>::max()))
    return std::numeric_limits<Int>::max();
  return static_cast<Int>(r);
}

}  // namespace tarvolin
