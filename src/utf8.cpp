/*
 * Decodes UTF-8 one character at a time with decode_utf8, and the other functions build on it.
 * Validation walks it to the end. Lossy repair copies valid characters and writes U+FFFD for each
 * ill-formed piece. The trims stop at the first character that is ill-formed or not white space.
 * append_utf8 encodes the other way.
 */
#include "utf8.h"

namespace tarvolin {

namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The allowed range of the second byte after a lead byte (Unicode table 3-7); the rest are 80..BF.
bool second_ok(unsigned char lead, unsigned char c) {
  switch (lead) {
    // E0 needs A0..BF to refuse overlong forms, and ED stops at 9F to exclude surrogates. F0 needs
    // 90 or above to refuse overlongs, and F4 stops at 8F to stay below 110000.
    case 0xE0: return in(c, 0xA0, 0xBF);
    case 0xED: return in(c, 0x80, 0x9F);
    case 0xF0: return in(c, 0x90, 0xBF);
    case 0xF4: return in(c, 0x80, 0x8F);
    default: return in(c, 0x80, 0xBF);
  }
}

}  // namespace

Utf8Char decode_utf8(std::string_view text, std::size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need;
  char32_t code;
  if (in(lead, 0xC2, 0xDF)) {
    need = 2, code = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    need = 3, code = lead & 0x0F;
  } else if (in(lead, 0xF0, 0xF4)) {
    need = 4, code = lead & 0x07;
  } else {
    // 80..C1 and F5..FF never begin a sequence; C0 and C1 could only start overlong forms.
    return {0xFFFD, 1, false};
  }
  for (std::size_t k = 1; k < need; ++k) {
    // A truncated sequence reports the k bytes seen: E2 82 at the end is one ill-formed piece of
    // length 2.
    if (pos + k >= text.size()) return {0xFFFD, k, false};
    auto c = static_cast<unsigned char>(text[pos + k]);
    // A bad continuation byte is not consumed. For E2 41 the result has length 1, and 41 is
    // decoded next on its own.
    if (k == 1 ? !second_ok(lead, c) : !in(c, 0x80, 0xBF)) return {0xFFFD, k, false};
    // Each continuation adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    code = (code << 6) | (c & 0x3F);
  }
  return {code, need, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char ch = decode_utf8(text, i);
    if (!ch.valid) return false;
    i += ch.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  // Text that is already valid is returned as one copy.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char ch = decode_utf8(text, i);
    if (ch.valid)
      out.append(text.substr(i, ch.length));
    else
      out.append("\xEF\xBF\xBD");
    i += ch.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Char ch = decode_utf8(text, i);
    if (!ch.valid || !is_white_space(ch.code)) break;
    i += ch.length;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  // A byte below 0x80 is a character of its own: no sequence, well-formed or not, takes one in.
  // So the last such byte that is not white space stays with all before it, and only what
  // follows it needs decoding.
  std::size_t from = text.size();
  while (from > 0) {
    const auto byte = static_cast<unsigned char>(text[from - 1]);
    if (byte < 0x80 && !is_white_space(byte)) break;
    --from;
  }
  std::size_t end = from;
  for (std::size_t i = from; i < text.size();) {
    Utf8Char ch = decode_utf8(text, i);
    i += ch.length;
    // end moves past each kept character, so only trailing white space after the last kept one is
    // dropped; ill-formed bytes are kept.
    if (!ch.valid || !is_white_space(ch.code)) end = i;
  }
  return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n)
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : decode_utf8(text, i).length;
  return n;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace tarvolin
