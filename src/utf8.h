#pragma once
// UTF-8 decoding for texts that come from outside (tool output, stored values): validity,
// lossy repair, and Unicode white space. Ill-formed bytes never count as white space.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolin {

// One decoded character: `length` bytes starting at the position; `valid` false for the maximal
// ill-formed subpart, which lossy repair turns into one U+FFFD.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the character at `pos` (< text.size()).
Utf8Char decode_utf8(std::string_view text, std::size_t pos);
bool is_valid_utf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// The text without the Unicode white space at both of its ends, or at one of them.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Appends `c` as UTF-8; a value that is no Unicode scalar value becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
// The number of characters (ill-formed bytes count one each, as lossy repair would).
std::size_t count_chars(std::string_view text);

// The text with A to Z lowered and every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace tarvolin
