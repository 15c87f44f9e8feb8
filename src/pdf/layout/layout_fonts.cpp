/*
 * Reads a character's font name, flag bits, weight and size from the engine and turns them into
 * the bold and italic marks and size of its text object. Bold holds on one flag bit, a weight
 * above 600, or a name containing "bold" or "black"; italic holds on another flag bit or a name
 * containing "italic" or "oblique". Names are lower-cased first, so the name checks ignore case.
 */
#include "pdf/layout/layout_fonts.h"

#include <string>

#include "utf8.h"

namespace tarvolin {

namespace {

// The font name (lower-cased) and flags of a character; an invalid name is no name.
std::string font_name(const pdfium::Api& api, pdfium::TextPage text, int index, int& flags) {
  flags = 0;
  // The first call passes no buffer and only learns the length; the second fills a buffer of that
  // length, and any other returned length gives no name.
  const unsigned long length = api.FPDFText_GetFontInfo(text, index, nullptr, 0, &flags);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api.FPDFText_GetFontInfo(text, index, name.data(), length, &flags) != length) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  if (!is_valid_utf8(name)) return {};
  return ascii_lower(name);
}

bool name_has(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}

}  // namespace

bool is_bold_font(int flags, int weight, std::string_view name) {
  if (flags & 262144) return true;
  // A weight of -1 is passed over, so only the flags and the name can decide bold.
  if (weight != -1 && static_cast<uint32_t>(weight) > 600) return true;
  return name_has(name, "bold") || name_has(name, "black");
}

bool is_italic_font(int flags, std::string_view name) {
  return (flags & 64) || name_has(name, "italic") || name_has(name, "oblique");
}

ObjectFont read_object_font(const pdfium::Api& api, pdfium::TextPage text, int index) {
  int flags = 0;
  const std::string name = font_name(api, text, index, flags);
  const int weight = api.FPDFText_GetFontWeight(text, index);
  return ObjectFont{is_bold_font(flags, weight, name) ? uint8_t{1} : uint8_t{0},
                    is_italic_font(flags, name) ? uint8_t{1} : uint8_t{0},
                    static_cast<float>(api.FPDFText_GetFontSize(text, index))};
}

}  // namespace tarvolin
