/*
 * Character tests built on ICU properties; each first refuses values above 0x10FFFF and
 * surrogates, returning false for them, so only Unicode scalar values reach ICU.
 */
#include "pdf/unicode_class.h"

#include <unicode/uchar.h>

namespace tarvolin {

namespace {
bool is_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }
}  // namespace

bool is_alphabetic(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (!is_scalar(c)) return false;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_lowercase(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

}  // namespace tarvolin
