#include "pdf/xref_stream.h"

#include <algorithm>
#include <charconv>

namespace tarvolin {
namespace {

constexpr std::string_view kSpaces(" \r\n\t\f\0", 6);
constexpr size_t npos = std::string_view::npos;

// The keys of a cross-reference stream's own dictionary. A trailer holding one of them besides
// /Size (the engine's never does: it writes one table, with no earlier one to point at) cannot
// be carried into the stream.
constexpr std::string_view kStreamKeys[] = {"/Type",   "/Size",   "/W",           "/Index",
                                            "/Length", "/Filter", "/DecodeParms", "/Prev",
                                            "/XRefStm"};

bool is_regular(char c) {
  return !is_pdf_space(c) && std::string_view("()<>[]{}/%").find(c) == npos;
}
std::string_view trimmed(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(kSpaces), text.size()));
  return text;
}
bool is_number(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Where the PDF object whose text starts at `pos` (after whitespace) ends, or npos when the text
// there is not one. Nesting is followed with a stack of its own, never by recursion.
size_t object_end(std::string_view text, size_t pos) {
  std::string open;  // '[' or '<' for each array or dictionary not yet closed
  do {
    while (pos < text.size() && is_pdf_space(text[pos])) ++pos;
    if (pos >= text.size()) return npos;
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("<<") || rest[0] == '[') {
      open += rest[0];
      pos += rest[0] == '[' ? 1 : 2;
    } else if (rest.starts_with(">>") || rest[0] == ']') {
      if (open.empty() || open.back() != (rest[0] == ']' ? '[' : '<')) return npos;
      open.pop_back();
      pos += rest[0] == ']' ? 1 : 2;
    } else if (rest[0] == '<') {  // a hex string
      pos = text.find('>', pos);
      if (pos == npos) return npos;
      ++pos;
    } else if (rest[0] == '(') {  // a literal string: balanced parentheses, backslash escapes
      for (int depth = 0;; ++pos) {
        if (pos >= text.size()) return npos;
        if (text[pos] == '\\') ++pos;
        else if (text[pos] == '(') ++depth;
        else if (text[pos] == ')' && --depth == 0) break;
      }
      ++pos;
    } else if (rest[0] == '/' || is_regular(rest[0])) {  // a name, number or keyword
      ++pos;
      while (pos < text.size() && is_regular(text[pos])) ++pos;
    } else {
      return npos;
    }
  } while (!open.empty());
  return pos;
}

// Where the value starting at `pos` ends: one object, or three for a reference "N G R".
size_t value_end(std::string_view text, size_t pos) {
  const size_t first = object_end(text, pos);
  if (first == npos || !is_number(trimmed(text.substr(pos, first - pos)))) return first;
  const size_t second = object_end(text, first);
  if (second == npos || !is_number(trimmed(text.substr(first, second - first)))) return first;
  const size_t third = object_end(text, second);
  if (third == npos || trimmed(text.substr(second, third - second)) != "R") return first;
  return third;
}

void append_big_endian(std::string& out, uint64_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

bool is_pdf_space(char c) { return kSpaces.find(c) != npos; }

std::optional<std::vector<DictionaryEntry>> dictionary_entries(std::string_view text) {
  size_t pos = text.find_first_not_of(kSpaces);
  if (pos == npos || !text.substr(pos).starts_with("<<")) return std::nullopt;
  std::vector<DictionaryEntry> entries;
  for (pos += 2;;) {
    pos = text.find_first_not_of(kSpaces, pos);
    if (pos == npos) return std::nullopt;
    if (text.substr(pos).starts_with(">>")) return entries;
    if (text[pos] != '/') return std::nullopt;
    const size_t key_end = object_end(text, pos);
    const size_t end = key_end == npos ? npos : value_end(text, key_end);
    if (end == npos) return std::nullopt;
    entries.push_back(
        {text.substr(pos, key_end - pos), trimmed(text.substr(key_end, end - key_end))});
    pos = end;
  }
}

Result<std::string, std::string> xref_stream_object(const std::vector<XrefSubsection>& table,
                                                    std::string_view trailer, uint64_t at,
                                                    std::string_view eol) {
  auto entries = dictionary_entries(trailer);
  if (!entries) return Err{std::string("its trailer could not be read")};
  uint64_t number = 0;  // the trailer's /Size: one past the highest number in use
  std::string carried;
  for (const DictionaryEntry& entry : *entries) {
    if (entry.key == "/Size") {
      const char* end = entry.value.data() + entry.value.size();
      auto [stop, ec] = std::from_chars(entry.value.data(), end, number);
      if (ec != std::errc() || stop != end) number = 0;
    } else if (std::find(std::begin(kStreamKeys), std::end(kStreamKeys), entry.key) !=
               std::end(kStreamKeys)) {
      return Err{"its trailer holds " + std::string(entry.key)};
    } else {
      carried += std::string(entry.key) + " " + std::string(entry.value);
    }
  }
  if (number == 0) return Err{std::string("its trailer holds no /Size")};
  uint64_t widest = at;
  for (const XrefSubsection& section : table) {
    if (section.first > number || section.entries.size() > number - section.first)
      return Err{std::string("its cross-reference table runs past its /Size")};
    for (const XrefEntry& entry : section.entries) widest = std::max(widest, entry.field);
  }
  // The offset field is as wide as the largest value needs; generations fit two bytes.
  int width = 1;
  while (width < 8 && (widest >> (8 * width)) != 0) ++width;

  std::string index, data;
  auto add = [&](const XrefEntry& entry) {
    data += static_cast<char>(entry.in_use ? 1 : 0);
    append_big_endian(data, entry.field, width);
    append_big_endian(data, entry.generation, 2);
  };
  for (const XrefSubsection& section : table) {
    index += std::to_string(section.first) + " " + std::to_string(section.entries.size()) + " ";
    for (const XrefEntry& entry : section.entries) add(entry);
  }
  index += std::to_string(number) + " 1";
  add({at, 0, true});

  const std::string line_end(eol);
  return std::to_string(number) + " 0 obj" + line_end + "<</Type/XRef/Size " +
         std::to_string(number + 1) + "/W[1 " + std::to_string(width) + " 2]/Index[" + index +
         "]" + carried + "/Length " + std::to_string(data.size()) + ">>" + line_end + "stream" +
         line_end + data + line_end + "endstream" + line_end + "endobj" + line_end;
}

}  // namespace tarvolin
