/*
 * Picks output names that clash neither with entries on disk nor with names already taken in a
 * ReservedPaths, adding " (k)" counters until a candidate is free. Single outputs and split PDFs
 * go through unique_output_path, which checks each candidate and then takes it. Page-image
 * renderings share one base chosen by image_base_name, which tests the names of pages 1..count for
 * each candidate base, using one folder listing when the folder can be read and one look per page
 * otherwise. Page numbers are zero-padded to page_digits of the count, so building and matching
 * names must use the same width. Display names and stems come from path text split on '/'.
 */
#include "naming/output_names.h"

#include <cmath>
#include <optional>

#include "naming/reserved_paths.h"
#include "platform/file_entry.h"
#include "utf8.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// The last file or folder name of a path text, ignoring empty and "." pieces; nothing for a root,
// an empty path or a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  size_t pos = 0;
  // Using <= lets the piece after the last '/' be read; for "a/b/./" the pieces are "a", "b", ".",
  // "" and the result is "b".
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(pos, end - pos);
    if (!piece.empty() && piece != ".") last = piece;
    pos = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::string padded(uint32_t value, uint32_t digits) {
  std::string text = std::to_string(value);
  // For example 7 with 3 digits becomes "007"; a number already that wide or wider is left as it
  // is.
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// The names of the entries in `folder`, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> folder_entries(const fs::path& folder) {
  std::error_code ec;
  // An empty folder path stands for the current directory.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error part-way through counts as unlistable, so the caller falls back to checking page by
    // page rather than trusting a partial list.
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  return names;
}

// Whether `name` is the page image of one of the pages 1..count of `base`.
bool is_page_image_name(std::string_view name, std::string_view base, uint32_t count,
                        uint32_t digits, std::string_view ext) {
  const std::string head = std::string(base) + " - ";
  const std::string tail = "." + std::string(ext);
  // The <= check means the number part cannot be empty.
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return false;
  std::string_view number = name.substr(head.size(), name.size() - head.size() - tail.size());
  // Ten digits at most keeps the uint64 accumulation from overflowing, and the later check against
  // the uint32 count makes the narrowing cast exact.
  if (number.size() > 10) return false;
  uint64_t page = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    page = page * 10 + static_cast<uint64_t>(c - '0');
  }
  // The padding check rejects other widths: with count 120 (3 digits), "x - 007.png" matches but
  // "x - 7.png" does not.
  return page >= 1 && page <= count && padded(static_cast<uint32_t>(page), digits) == number;
}

// Whether a page image of `base` for one of the pages 1..count has an entry: the folder is
// listed once (names from `listed`), else each page's name is looked at.
bool any_page_image_taken(const fs::path& folder,
                          const std::optional<std::vector<std::string>>& listed,
                          std::string_view base, uint32_t count, std::string_view ext) {
  const uint32_t digits = page_digits(count);
  if (listed) {
    for (const std::string& name : *listed)
      if (is_page_image_name(name, base, count, digits, ext)) return true;
    return false;
  }
  // Without a listing this costs one entry check per page.
  for (uint32_t page = 1; page <= count; ++page)
    if (image_name_taken(folder, base, page, digits, ext)) return true;
  return false;
}

}  // namespace

bool path_has_entry(const fs::path& path) { return entry_exists(path); }

fs::path unique_output_path(const fs::path& folder, std::string_view stem, std::string_view ext,
                            ReservedPaths& reserved, const fs::path* exclude) {
  // Taking comes last: it holds the name for good when it succeeds.
  auto free = [&](const fs::path& candidate) {
    // The cheaper checks come first, so the hold is only attempted on a name that looks free.
    return !reserved.contains(candidate) && !(exclude && candidate == *exclude) &&
           !path_has_entry(candidate) && reserved.take(candidate);
  };
  std::string name = std::string(stem) + "." + std::string(ext);
  fs::path candidate = folder / name;
  // For example, if "scan.pdf" is taken, the next tries are "scan (1).pdf", then "scan (2).pdf".
  for (uint64_t k = 1; !free(candidate); ++k) {
    name = std::string(stem) + " (" + std::to_string(k) + ")." + std::string(ext);
    candidate = folder / name;
  }
  return candidate;
}

std::vector<fs::path> split_output_path(const std::vector<PageRange>& ranges,
                                        const fs::path& folder, std::string_view stem,
                                        ReservedPaths& reserved) {
  std::vector<fs::path> paths;
  paths.reserve(ranges.size());
  for (const PageRange& r : ranges) {
    std::string label = r.first == r.last
                            ? "page " + std::to_string(r.first)
                            : "pages " + std::to_string(r.first) + "-" + std::to_string(r.last);
    std::string part_stem = std::string(stem) + " (" + label + ")";
    // Each part is reserved as it is named, so a later range never gets the name of an earlier one
    // from this call; {1,4} gives "doc (pages 1-4).pdf".
    paths.push_back(unique_output_path(folder, part_stem, "pdf", reserved));
  }
  return paths;
}

uint32_t page_digits(uint32_t page_count) {
  // Zero is special-cased because log10(0) is negative infinity.
  if (page_count == 0) return 1;
  // For example 9 gives 1 digit, while 100 and 120 give 3.
  return static_cast<uint32_t>(std::floor(std::log10(static_cast<double>(page_count)))) + 1;
}

fs::path image_page_path(const fs::path& folder, std::string_view base, uint32_t page,
                         uint32_t digits, std::string_view ext) {
  return folder / (std::string(base) + " - " + padded(page, digits) + "." + std::string(ext));
}

bool image_name_taken(const fs::path& folder, std::string_view base, uint32_t page, uint32_t digits,
                      std::string_view ext) {
  return path_has_entry(image_page_path(folder, base, page, digits, ext));
}

std::string image_base_name(const fs::path& folder, std::string_view stem, uint32_t page_count,
                            std::string_view ext, ReservedPaths& reserved) {
  std::string base(stem);
  // With no pages there is nothing to collide with, and nothing is reserved.
  if (page_count == 0) return base;
  // Listed once and shared by every candidate base tried below.
  const auto listed = folder_entries(folder);
  auto free = [&](const std::string& candidate) {
    return !any_page_image_taken(folder, listed, candidate, page_count, ext) &&
           reserved.take(PageImagePlan{folder, candidate, page_count, std::string(ext)});
  };
  for (uint64_t k = 1; !free(base); ++k) base = std::string(stem) + " (" + std::to_string(k) + ")";
  return base;
}

fs::path PageImagePlan::page(uint32_t number) const {
  // Digits are derived from count each time, matching image_base_name.
  return image_page_path(folder, base, number, page_digits(count), ext);
}

bool PageImagePlan::is_page_name(const fs::path& name) const {
  return is_page_image_name(name.string(), base, count, page_digits(count), ext);
}

bool PageImagePlan::any_taken() const {
  // The folder is listed again on each call.
  return any_page_image_taken(folder, folder_entries(folder), base, count, ext);
}

std::string display_name(std::string_view path) {
  auto name = last_component(path);
  // When there is no last name, the whole path text is shown instead.
  return utf8_lossy(name ? *name : path);
}

std::string file_stem_text(std::string_view path) {
  auto name = last_component(path);
  if (!name) return {};
  size_t dot = name->rfind('.');
  // A leading dot is kept as part of the name; only the last extension goes, so "a.tar.gz" gives
  // "a.tar".
  if (dot == std::string_view::npos || dot == 0) return utf8_lossy(*name);
  return utf8_lossy(name->substr(0, dot));
}

}  // namespace tarvolin
