#pragma once
// A character's bold and italic, read from its font as the engine reports it.

#include <cstdint>
#include <string_view>

#include "pdf/pdfium_api.h"

namespace tarvolin {

// The bold and italic rules of a character, from its font's flags, weight and name (the name
// only when it is valid UTF-8; empty otherwise).
bool is_bold_font(int flags, int weight, std::string_view name);
bool is_italic_font(int flags, std::string_view name);

// What the characters of one text object share: their style and font size.
struct ObjectFont {
  uint8_t bold = 0, italic = 0;
  float size = 0;
};
// The font of the text object of character `index`.
ObjectFont read_object_font(const pdfium::Api& api, pdfium::TextPage text, int index);

}  // namespace tarvolin
