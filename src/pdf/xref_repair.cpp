#include "pdf/xref_repair.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf/xref_stream.h"
#include "platform/passed_fd.h"
#include "platform/sys_error.h"

namespace tarvolin {
namespace {

// Offsets are wrapped modulo 2^32: the true one is the written one plus some multiple of it.
constexpr uint64_t kWrap = uint64_t{1} << 32;
// How far from the end `startxref` is looked for; the engine ends the file right after it.
constexpr uint64_t kTailBytes = 1024;

// As read, an entry in use holds its written offset, converted to unsigned (which keeps its
// remainder modulo 2^32), until place_objects puts the true one there.
using Table = std::vector<XrefSubsection>;

std::string failure(std::string_view why) {
  return "Couldn't complete the PDF past 2 GB: " + std::string(why) + ".";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The words of a run of text, split at whitespace. Entries are read this way rather than by
// their width: an offset the engine wrote negative takes eleven bytes, not ten, once its
// magnitude reaches ten digits (offsets from 2^31 up to 2^32 - 10^9, modulo 2^32).
class Words {
 public:
  explicit Words(std::string_view text, size_t from = 0) : text_(text), pos_(from) {}
  // The next word, empty at the end; start() is where it began.
  std::string_view next() {
    while (pos_ < text_.size() && is_pdf_space(text_[pos_])) ++pos_;
    start_ = pos_;
    while (pos_ < text_.size() && !is_pdf_space(text_[pos_])) ++pos_;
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

// The places below `limit` congruent to `written` modulo 2^32, lowest first.
std::vector<uint64_t> congruent_places(uint64_t written, uint64_t limit) {
  std::vector<uint64_t> places;
  for (uint64_t at = written % kWrap; at < limit; at += kWrap) places.push_back(at);
  return places;
}

// The places before the table at `table_at` where object `number` of `entry` may start:
// congruent to its written offset, reading "N G obj".
std::vector<uint64_t> object_candidates(const InputFile& file, uint64_t table_at,
                                        uint64_t number, const XrefEntry& entry) {
  const std::string header =
      std::to_string(number) + " " + std::to_string(entry.generation) + " obj";
  std::vector<uint64_t> found;
  for (uint64_t at : congruent_places(entry.field, table_at)) {
    if (!reads(file, table_at, at, header)) continue;
    // "1 0 obj" also reads inside "11 0 obj": the byte before must not be a digit.
    auto before = at == 0 ? std::optional<char>(' ') : byte_at(file, at - 1);
    if (before && !is_digit(*before)) found.push_back(at);
  }
  return found;
}

// Puts the true place of every object in use into its entry. A picture's bytes may read
// "N G obj" at another congruent place (4 GiB before the object, say), so a place is taken only
// when it is certain. When every object has a single candidate, nothing else can fit. Otherwise
// what decides is the order the engine writes in: the objects of the document it saves one after
// another in the order of their numbers, then the table, so their true places rise with their
// numbers and stay below the table. An object is placed when exactly one of its candidates fits
// that order together with some choice for all the others: the lowest choice that fits (each
// object at its lowest candidate above the one before it) and the highest (each at its highest
// below the one after it) then agree on it. Where they disagree, each is a whole table that reads
// right and nothing in the file says which one the engine wrote: the save fails rather than guess.
Status<std::string> place_objects(const InputFile& file, uint64_t table_at, Table& table) {
  struct InUse {
    uint64_t number;
    XrefEntry* entry;
    std::vector<uint64_t> candidates;
  };
  std::vector<InUse> objects;
  for (XrefSubsection& section : table)
    for (size_t i = 0; i < section.entries.size(); ++i)
      if (section.entries[i].in_use)
        objects.push_back({section.first + i, &section.entries[i], {}});
  std::sort(objects.begin(), objects.end(),
            [](const InUse& a, const InUse& b) { return a.number < b.number; });
  for (InUse& object : objects)
    object.candidates = object_candidates(file, table_at, object.number, *object.entry);
  if (std::all_of(objects.begin(), objects.end(),
                  [](const InUse& object) { return object.candidates.size() == 1; })) {
    for (InUse& object : objects) object.entry->field = object.candidates[0];
    return ok_unit;
  }
  auto fails = [](const InUse& object, std::string_view why) {
    return Status<std::string>(
        Err{failure("object " + std::to_string(object.number) + " " + std::string(why))});
  };

  std::vector<uint64_t> lowest(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::vector<uint64_t>& mine = objects[i].candidates;
    auto above = i == 0 ? mine.begin() : std::upper_bound(mine.begin(), mine.end(), lowest[i - 1]);
    if (above == mine.end())
      return fails(objects[i], "is not where its cross-reference entry points");
    lowest[i] = *above;
  }
  uint64_t bound = table_at;
  for (size_t i = objects.size(); i-- > 0;) {
    const std::vector<uint64_t>& mine = objects[i].candidates;
    // The lowest choice's candidate lies below the bound, so there is one.
    const uint64_t highest = *(std::lower_bound(mine.begin(), mine.end(), bound) - 1);
    if (highest != lowest[i]) return fails(objects[i], "could be at more than one place");
    objects[i].entry->field = bound = highest;
  }
  return ok_unit;
}

// The table after `xref` up to the trailer: its subsections and where "trailer" starts.
std::optional<Table> read_table(Words& words) {
  Table table;
  for (std::string_view word = words.next(); word != "trailer"; word = words.next()) {
    auto first = integer(word);
    auto count = integer(words.next());
    if (!first || !count || *first < 0 || *count < 0) return std::nullopt;
    XrefSubsection& section =
        table.emplace_back(XrefSubsection{static_cast<uint64_t>(*first), {}});
    for (int64_t i = 0; i < *count; ++i) {
      auto offset = integer(words.next());
      auto generation = integer(words.next());
      const std::string_view type = words.next();
      if (!offset || !generation || *generation < 0 || *generation > 65535 ||
          (type != "n" && type != "f") || (type == "f" && *offset < 0))
        return std::nullopt;
      section.entries.push_back(
          {static_cast<uint64_t>(*offset), static_cast<uint32_t>(*generation), type == "n"});
    }
  }
  return table;
}

// The classic table, in the engine's line ends, each entry in its standard 20 bytes.
std::string classic_table(const Table& table, const std::string& old,
                          const std::string& xref_eol) {
  // The first entry's type is the fifth word after "xref" (none when the table is empty, and then
  // no entry needs it); the two bytes after it end every entry.
  Words first_entry(old, 4);
  for (int i = 0; i < 5; ++i) first_entry.next();
  const std::string entry_eol = old.substr(first_entry.end(), 2);

  std::string mended = "xref" + xref_eol;
  char line[32];
  for (const XrefSubsection& section : table) {
    mended += std::to_string(section.first) + " " + std::to_string(section.entries.size()) +
              xref_eol;
    for (const XrefEntry& entry : section.entries) {
      std::snprintf(line, sizeof line, "%010llu %05u %c",
                    static_cast<unsigned long long>(entry.field), entry.generation,
                    entry.in_use ? 'n' : 'f');
      mended += line + entry_eol;
    }
  }
  return mended;
}

// A cross-reference stream needs PDF 1.5: a header declaring 1.0 to 1.4 is raised, in place.
Status<std::string> raise_version(const InputFile& file, OutputFile& output) {
  std::string header(8, '\0');
  if (!file.read_at(0, header.data(), header.size()))
    return Err{failure("it could not be read back")};
  if (!header.starts_with("%PDF-1.") || header[7] < '0' || header[7] > '4') return ok_unit;
  if (auto written = output.write_at(7, "5", 1); !written)
    return Err{failure(system_error_text(written.error()))};
  return ok_unit;
}

}  // namespace

Status<std::string> mend_large_pdf(OutputFile& output, uint64_t length) {
  if (length <= kLargestUnwrappedOffset) return ok_unit;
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
  // The engine writes the table just before its trailer and `startxref`: the highest congruent
  // place that reads "xref" is it, and an "xref" among some object's bytes further down is never
  // read.
  std::optional<uint64_t> xref_at;
  const std::vector<uint64_t> places =
      congruent_places(static_cast<uint64_t>(*stated), startxref_at);
  for (auto at = places.rbegin(); at != places.rend() && !xref_at; ++at) {
    auto next = byte_at(file, *at + 4);
    if (reads(file, length, *at, "xref") && next && is_pdf_space(*next)) xref_at = *at;
  }
  if (!xref_at) return Err{failure("no cross-reference table is where its startxref points")};

  // The table and the trailer, as the engine wrote them.
  std::string old(startxref_at - *xref_at, '\0');
  if (!file.read_at(*xref_at, old.data(), old.size()))
    return Err{failure("it could not be read back")};
  Words words(old, 4);
  auto table = read_table(words);
  if (!table) return Err{failure("its cross-reference table could not be read")};
  if (auto placed = place_objects(file, *xref_at, *table); !placed) return placed;
  const std::string_view trailer = std::string_view(old).substr(words.start());
  // The engine's line end after "xref".
  const std::string xref_eol = old.substr(4, old.find_first_not_of(" \r\n\t\f", 4) - 4);

  uint64_t farthest = 0;
  for (const XrefSubsection& section : *table)
    for (const XrefEntry& entry : section.entries)
      if (entry.in_use) farthest = std::max(farthest, entry.field);
  std::string mended;
  if (farthest <= kLargestClassicOffset) {
    mended = classic_table(*table, old, xref_eol);
    mended += trailer;
  } else {
    // "stream" is followed by a line feed, with or without a carriage return before it.
    auto stream = xref_stream_object(*table, trailer.substr(std::string_view("trailer").size()),
                                     *xref_at, xref_eol == "\n" ? "\n" : "\r\n");
    if (!stream) return Err{failure(stream.error())};
    if (auto raised = raise_version(file, output); !raised) return raised;
    mended = std::move(*stream);
  }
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
