#pragma once
// Names of output files: no job ever overwrites a file, so a taken name gets a counter, and a
// call's own earlier outputs count as taken. Also the short display name of a path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// One inclusive range of 1-based page numbers.
struct PageRange {
  uint32_t first = 1;
  uint32_t last = 1;
  bool operator==(const PageRange&) const = default;
};

// The page images of one rendering, named by rule and never listed: the pages 1..count are
// "{base} - {page padded to page_digits(count)}.{ext}" in `folder`.
struct PageImagePlan {
  std::filesystem::path folder;
  std::string base;
  uint32_t count = 0;
  std::string ext;

  std::filesystem::path page(uint32_t page) const;
  // Whether the file name `name` is that of one of its pages, whatever the folder.
  bool is_page_name(const std::filesystem::path& name) const;
  // Whether any page's name has an entry; one look at the folder, whatever the count.
  bool any_taken() const;
  bool operator==(const PageImagePlan&) const = default;
};

class ReservedPaths;

// Whether anything is at `path`: files and folders alike, and a dangling link too, since the job
// runner refuses to write through one and a name it would refuse is not free.
bool path_has_entry(const std::filesystem::path& path);

// The first free "{stem}.{ext}", then "{stem} ({k}).{ext}" for k = 1, 2, … in `folder`; taken means
// an entry on disk, a path reserved or held by a job, or `exclude` itself (when given). The result
// is reserved.
std::filesystem::path unique_output_path(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view ext, ReservedPaths& reserved,
                                         const std::filesystem::path* exclude = nullptr);

// One PDF per range: "{stem} (page N)" or "{stem} (pages A-B)", counters as above.
std::vector<std::filesystem::path> split_output_path(const std::vector<PageRange>& ranges,
                                                     const std::filesystem::path& folder,
                                                     std::string_view stem,
                                                     ReservedPaths& reserved);

// Decimal digits of the page count, at least 1: the zero padding of page-image numbers.
uint32_t page_digits(uint32_t page_count);

// The path of one page image: "{base} - {page padded to digits}.{ext}".
std::filesystem::path image_page_path(const std::filesystem::path& folder, std::string_view base,
                                      uint32_t page, uint32_t digits, std::string_view ext);
bool image_name_taken(const std::filesystem::path& folder, std::string_view base, uint32_t page,
                      uint32_t digits, std::string_view ext);
// The base shared by all page images of one rendering: the stem, else "{stem} ({k})", the first
// one none of whose pages 1..page_count exists or is held by a job; its page images are taken in
// `reserved`.
std::string image_base_name(const std::filesystem::path& folder, std::string_view stem,
                            uint32_t page_count, std::string_view ext, ReservedPaths& reserved);


// The last name of a path (trailing separators and "." ignored), or the whole text when there is
// none (a root, an empty path, a path ending in "..").
std::string display_name(std::string_view path);

// The file name without its last extension, as in "clip" for "a/clip.mov" and ".bashrc" for
// ".bashrc"; empty when the path has no file name.
std::string file_stem_text(std::string_view path);

}  // namespace tarvolin
