#pragma once
// Small in-memory pages for the layout tests: words placed at known positions and sizes.

#include <string>
#include <vector>

#include "pdf/layout_types.h"

namespace tarvolin::testing {

struct Style {
  float size = 10;
  uint8_t bold = 0;
  uint8_t italic = 0;
};

// The characters of an ASCII `text` starting at `x` on baseline `y`, each `advance` points wide
// (0: half the size), with no gaps between them.
inline std::vector<LayoutChar> word(const std::string& text, float x, float y, Style style = {},
                                    float advance = 0) {
  if (advance == 0) advance = style.size / 2;
  std::vector<LayoutChar> chars;
  for (char c : text) {
    chars.push_back(LayoutChar{static_cast<unsigned char>(c), x, x + advance, y, style.size,
                               style.bold, style.italic});
    x += advance;
  }
  return chars;
}

inline void add(std::vector<LayoutChar>& chars, const std::vector<LayoutChar>& more) {
  chars.insert(chars.end(), more.begin(), more.end());
}

}  // namespace tarvolin::testing
