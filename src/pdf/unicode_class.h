#pragma once
// Unicode character properties the layout rules depend on (Alphabetic, Numeric, Lowercase).

namespace tarvolin {

bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_lowercase(char32_t c);

}  // namespace tarvolin
