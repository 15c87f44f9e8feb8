#include "pdf/xref_repair.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/passed_fd.h"
#include "platform/sys_error.h"

namespace tarvolin {
namespace {

// Offsets are wrapped modulo 2^32: the true one is the written one plus some multiple of it.
constexpr uint64_t kWrap = uint64_t{1} << 32;
// How far from the end `startxref` is looked for; the engine ends the file right after it.
constexpr uint64_t kTailBytes = 1024;

struct Entry {
  int64_t offset;  // as written: wrapped for objects in use, the next free number for free ones
  uint32_t generation;
  bool in_use;
};
struct Subsection {
  uint64_t first;
  std::vector<Entry> entries;
};

std::string failure(std::string_view why) {
  return "Couldn't complete the PDF past 2 GB: " + std::string(why) + ".";
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The words of a run of text, split at whitespace. Entries are read this way rather than by
// their width: the minus sign makes wrapped ones a byte wider than the standard 20.
class Words {
 public:
  explicit Words(std::string_view text, size_t from = 0) : text_(text), pos_(from) {}
  // The next word, empty at the end; start() is where it began.
  std::string_view next() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    start_ = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    return text_.substr(start_, pos_ - start_);
  }
  size_t start() const { return start_; }
  size_t end() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_;
  size_t start_ = 0;
};

std::optional<int64_t> integer(std::string_view word) {
  int64_t value = 0;
  const char* end = word.data() + word.size();
  auto [stop, ec] = std::from_chars(word.data(), end, value);
  if (word.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<char> byte_at(const InputFile& file, uint64_t at) {
  char byte = 0;
  if (!file.read_at(at, &byte, 1)) return std::nullopt;
  return byte;
}

bool reads(const InputFile& file, uint64_t length, uint64_t at, std::string_view text) {
  if (at > length || text.size() > length - at) return false;
  std::string found(text.size(), '\0');
  return file.read_at(at, found.data(), found.size()) && found == text;
}

// The offset below `length`, congruent to `written` modulo 2^32, at which `holds` is true.
template <class Holds>
std::optional<uint64_t> true_offset(int64_t written, uint64_t length, Holds holds) {
  // Converting wraps modulo 2^64, a multiple of 2^32: the remainder is the same.
  for (uint64_t at = static_cast<uint64_t>(written) % kWrap; at < length; at += kWrap)
    if (holds(at)) return at;
  return std::nullopt;
}

// Where object `number` of `entry` starts, before the table at `table_at`.
std::optional<uint64_t> find_object(const InputFile& file, uint64_t table_at, uint64_t number,
                                    const Entry& entry) {
  const std::string header =
      std::to_string(number) + " " + std::to_string(entry.generation) + " obj";
  return true_offset(entry.offset, table_at, [&](uint64_t at) {
    if (!reads(file, table_at, at, header)) return false;
    // "1 0 obj" also reads inside "11 0 obj": the byte before must not be a digit.
    auto before = at == 0 ? std::optional<char>(' ') : byte_at(file, at - 1);
    return before && !is_digit(*before);
  });
}

// The table after `xref` up to the trailer: its subsections and where "trailer" starts.
std::optional<std::vector<Subsection>> read_table(Words& words) {
  std::vector<Subsection> table;
  for (std::string_view word = words.next(); word != "trailer"; word = words.next()) {
    auto first = integer(word);
    auto count = integer(words.next());
    if (!first || !count || *first < 0 || *count < 0) return std::nullopt;
    Subsection& section = table.emplace_back(Subsection{static_cast<uint64_t>(*first), {}});
    for (int64_t i = 0; i < *count; ++i) {
      auto offset = integer(words.next());
      auto generation = integer(words.next());
      const std::string_view type = words.next();
      if (!offset || !generation || *generation < 0 || *generation > 65535 ||
          (type != "n" && type != "f") || (type == "f" && *offset < 0))
        return std::nullopt;
      section.entries.push_back({*offset, static_cast<uint32_t>(*generation), type == "n"});
    }
  }
  return table;
}

}  // namespace

Status<std::string> mend_large_pdf(OutputFile& output, uint64_t length) {
  if (length <= kMaxClassicOffset) return ok_unit;
  // Read through the descriptor it was written through (open for writing only), not by a name
  // somebody may have taken meanwhile.
  auto opened = InputFile::open(own_descriptor_path(output.descriptor()));
  if (!opened) return Err{failure(system_error_text(opened.error()))};
  const InputFile& file = *opened;

  const uint64_t tail_at = length - std::min(length, kTailBytes);
  std::string tail(length - tail_at, '\0');
  if (!file.read_at(tail_at, tail.data(), tail.size()))
    return Err{failure("it could not be read back")};
  const size_t keyword = tail.rfind("startxref");
  if (keyword == std::string::npos) return Err{failure("it has no startxref at its end")};
  Words after_keyword(tail, keyword + 9);
  auto stated = integer(after_keyword.next());
  if (!stated) return Err{failure("its startxref holds no offset")};
  const uint64_t startxref_at = tail_at + keyword;
  auto xref_at = true_offset(*stated, startxref_at, [&](uint64_t at) {
    auto next = byte_at(file, at + 4);
    return reads(file, length, at, "xref") && next && is_space(*next);
  });
  if (!xref_at) return Err{failure("no cross-reference table is where its startxref points")};

  // The table and the trailer, as the engine wrote them.
  std::string old(startxref_at - *xref_at, '\0');
  if (!file.read_at(*xref_at, old.data(), old.size()))
    return Err{failure("it could not be read back")};
  Words words(old, 4);
  auto table = read_table(words);
  if (!table) return Err{failure("its cross-reference table could not be read")};
  const std::string_view trailer = std::string_view(old).substr(words.start());
  // The engine's own line ends: the one after "xref", and the two bytes that end each entry.
  const std::string xref_eol = old.substr(4, old.find_first_not_of(" \r\n\t\f", 4) - 4);
  // The first entry's type is the fifth word after "xref" (none when the table is empty, and then
  // no entry needs it).
  Words first_entry(old, 4);
  for (int i = 0; i < 5; ++i) first_entry.next();
  const std::string entry_eol = old.substr(first_entry.end(), 2);

  std::string mended = "xref" + xref_eol;
  char line[32];
  for (const Subsection& section : *table) {
    mended += std::to_string(section.first) + " " + std::to_string(section.entries.size()) +
              xref_eol;
    uint64_t number = section.first;
    for (const Entry& entry : section.entries) {
      uint64_t offset = static_cast<uint64_t>(entry.offset);
      if (entry.in_use) {
        auto found = find_object(file, *xref_at, number, entry);
        if (!found)
          return Err{failure("object " + std::to_string(number) +
                             " is not where its cross-reference entry points")};
        offset = *found;
      }
      std::snprintf(line, sizeof line, "%010llu %05u %c", static_cast<unsigned long long>(offset),
                    entry.generation, entry.in_use ? 'n' : 'f');
      mended += line + entry_eol;
      ++number;
    }
  }
  mended += trailer;
  // The end as the engine wrote it, with the true offset in place of the stated one.
  const std::string_view end(tail);
  mended += end.substr(keyword, after_keyword.start() - keyword);
  mended += std::to_string(*xref_at);
  mended += end.substr(after_keyword.end());

  if (auto written = output.write_at(*xref_at, mended.data(), mended.size()); !written)
    return Err{failure(system_error_text(written.error()))};
  if (auto cut = output.truncate(*xref_at + mended.size()); !cut)
    return Err{failure(system_error_text(cut.error()))};
  return ok_unit;
}

}  // namespace tarvolin
