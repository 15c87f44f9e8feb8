#include "pdf/layout/unicode_class.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <memory>

namespace tarvolin {

namespace {
bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Most characters of most documents are ASCII, whose properties are few enough to spell out:
// the letters are its only alphabetic and its only left-to-right characters, the digits its only
// numeric ones, and none reads from the right.
bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
}  // namespace

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (!is_scalar(c)) return false;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_right_to_left(char32_t c) {
  if (c < 0x80) return false;
  if (!is_scalar(c)) return false;
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool is_left_to_right(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  return is_scalar(c) && u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT;
}

std::vector<std::size_t> reading_order(const std::vector<char32_t>& shown, bool rtl) {
  std::vector<std::size_t> order(shown.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The text in UTF-16, with the character each unit belongs to.
  std::vector<UChar> units;
  std::vector<std::size_t> owner;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char32_t c = is_scalar(shown[i]) ? shown[i] : 0xFFFD;
    if (c > 0xFFFF) {
      units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
      owner.push_back(i);
    } else {
      units.push_back(static_cast<UChar>(c));
    }
    owner.push_back(i);
  }
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(
      ubidi_openSized(static_cast<int32_t>(units.size()), 0, &error), &ubidi_close);
  if (!bidi || U_FAILURE(error)) return order;
  // The inverse algorithm: the text is given as shown, the result is the order it was written.
  ubidi_setInverse(bidi.get(), true);
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), rtl ? 1 : 0,
                nullptr, &error);
  if (U_FAILURE(error) ||
      ubidi_getResultLength(bidi.get()) != static_cast<int32_t>(units.size()))
    return order;
  std::vector<int32_t> map(units.size());
  ubidi_getVisualMap(bidi.get(), map.data(), &error);
  if (U_FAILURE(error)) return order;
  order.clear();
  for (int32_t unit : map) {
    if (unit < 0) continue;
    const std::size_t i = owner[static_cast<std::size_t>(unit)];
    // Both units of a pair map to one character: keep it once.
    if (order.empty() || order.back() != i) order.push_back(i);
  }
  if (order.size() != shown.size()) {
    order.resize(shown.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  }
  return order;
}

}  // namespace tarvolin
