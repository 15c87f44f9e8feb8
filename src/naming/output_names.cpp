#include "naming/output_names.h"

#include <cmath>
#include <optional>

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
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

}  // namespace

bool path_has_entry(const fs::path& path) { return entry_exists(path); }

fs::path unique_output_path(const fs::path& folder, std::string_view stem, std::string_view ext,
                            ReservedPaths& reserved, const fs::path* exclude) {
  auto taken = [&](const fs::path& candidate) {
    return reserved.contains(candidate) || (exclude && candidate == *exclude) ||
           path_has_entry(candidate);
  };
  std::string name = std::string(stem) + "." + std::string(ext);
  fs::path candidate = folder / name;
  for (uint64_t k = 1; taken(candidate); ++k) {
    name = std::string(stem) + " (" + std::to_string(k) + ")." + std::string(ext);
    candidate = folder / name;
  }
  reserved.insert(candidate);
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
    paths.push_back(unique_output_path(folder, part_stem, "pdf", reserved));
  }
  return paths;
}

uint32_t page_digits(uint32_t page_count) {
  if (page_count == 0) return 1;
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
                            std::string_view ext) {
  const uint32_t digits = page_digits(page_count);
  std::string base(stem);
  if (page_count == 0) return base;
  auto taken = [&](const std::string& candidate) {
    for (uint32_t page = 1; page <= page_count; ++page)
      if (image_name_taken(folder, candidate, page, digits, ext)) return true;
    return false;
  };
  for (uint64_t k = 1; taken(base); ++k) base = std::string(stem) + " (" + std::to_string(k) + ")";
  return base;
}

std::vector<fs::path> image_page_paths(const fs::path& folder, std::string_view base,
                                       uint32_t first, uint32_t last, uint32_t digits,
                                       std::string_view ext) {
  std::vector<fs::path> paths;
  for (uint64_t page = first; page <= last; ++page)
    paths.push_back(image_page_path(folder, base, static_cast<uint32_t>(page), digits, ext));
  return paths;
}

std::string display_name(std::string_view path) {
  auto name = last_component(path);
  return utf8_lossy(name ? *name : path);
}

std::string file_stem_text(std::string_view path) {
  auto name = last_component(path);
  if (!name) return {};
  size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return utf8_lossy(*name);
  return utf8_lossy(name->substr(0, dot));
}

}  // namespace tarvolin
