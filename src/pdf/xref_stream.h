#pragma once
// Writing a cross-reference section as a stream object (PDF 1.5), for a file whose offsets do
// not fit the ten digits of a classic table's entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tarvolin {

// Whether `c` is one of the six characters PDF counts as white space.
bool is_pdf_space(char c);

struct XrefEntry {
  uint64_t field;  // in use: where the object starts; free: the next free object number
  uint32_t generation;
  bool in_use;
};
struct XrefSubsection {
  uint64_t first;  // the number of its first object
  std::vector<XrefEntry> entries;
};

// The entries of the PDF dictionary that `text` starts with (after whitespace), each key with
// its value's text as written, in their order; nullopt when the text is not a dictionary.
struct DictionaryEntry {
  std::string_view key;  // with its slash
  std::string_view value;
};
std::optional<std::vector<DictionaryEntry>> dictionary_entries(std::string_view text);

// The text of a cross-reference stream object that starts at `at`, standing for `table` and the
// trailer dictionary `trailer`: numbered by the trailer's /Size, with an entry of its own, its
// dictionary carrying every other trailer entry; `eol` ends its lines. The error says why the
// trailer cannot be carried.
Result<std::string, std::string> xref_stream_object(const std::vector<XrefSubsection>& table,
                                                    std::string_view trailer, uint64_t at,
                                                    std::string_view eol);

}  // namespace tarvolin
