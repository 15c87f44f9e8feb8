#pragma once
// Unicode character properties the layout rules depend on (Alphabetic, Numeric, Lowercase, the
// strong bidirectional classes), and the reading order of a line that holds right-to-left runs.

#include <cstddef>
#include <vector>

namespace tarvolin {

bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_lowercase(char32_t c);

// Bidirectional classes: strong right-to-left (Hebrew, Arabic, …) and strong left-to-right.
bool is_right_to_left(char32_t c);
bool is_left_to_right(char32_t c);
// The reading order of characters laid out left to right on a line: for each position in
// reading order, the index of the character shown there. `rtl` when the line reads from the
// right.
std::vector<std::size_t> reading_order(const std::vector<char32_t>& shown, bool rtl);

}  // namespace tarvolin
