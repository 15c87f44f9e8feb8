#pragma once
// Small in-memory pages for the layout tests: words placed at known positions and sizes.

#include <ostream>
#include <string>
#include <vector>

#include "pdf/layout/layout_types.h"
#include "utf8.h"

namespace tarvolin::testing {

struct Style {
  float size = 10;
  uint8_t bold = 0;
  uint8_t italic = 0;
};

// The characters of a UTF-8 `text` starting at `x` on baseline `y`, each `advance` points wide
// (0: half the size), with no gaps between them.
inline std::vector<LayoutChar> word(const std::string& text, float x, float y, Style style = {},
                                    float advance = 0) {
  if (advance == 0) advance = style.size / 2;
  std::vector<LayoutChar> chars;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char c = decode_utf8(text, i);
    i += c.length;
    chars.push_back(LayoutChar{static_cast<uint32_t>(c.code), x, x + advance, y, style.size,
                               style.bold, style.italic});
    x += advance;
  }
  return chars;
}

inline void add(std::vector<LayoutChar>& chars, const std::vector<LayoutChar>& more) {
  chars.insert(chars.end(), more.begin(), more.end());
}

}  // namespace tarvolin::testing

namespace tarvolin {
// Readable failures: a run prints as its text and style.
inline void PrintTo(const TextRun& run, std::ostream* os) {
  *os << "{\"" << run.text << "\", " << run.size << ", " << int(run.bold) << ", " << int(run.italic)
      << "}";
}
}  // namespace tarvolin
