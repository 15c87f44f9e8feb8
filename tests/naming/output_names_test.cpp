/*
 * Checks the output-naming helpers: how unique_output_path counts " (n)" past names that exist on
 * disk, are reserved in a ReservedPaths, or are passed as excluded; how split_output_path labels
 * page ranges; how page-image names are padded and how their base is chosen; and how display_name
 * and file_stem_text cut a path. Each test makes its files in a TempDir, and each naming call
 * reads both the folder and the ReservedPaths it is given.
 */
#include "naming/output_names.h"

#include <gtest/gtest.h>

#include <functional>

#include "naming/reserved_paths.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(UniqueOutputPath, CountsPastNamesOnDiskAndReserved) {
  TempDir dir;
  ReservedPaths reserved;
  EXPECT_EQ(unique_output_path(dir.path(), "report", "pdf", reserved), dir / "report.pdf");
  // The first call reserved report.pdf; the next one of the same call gets a counter.
  EXPECT_EQ(unique_output_path(dir.path(), "report", "pdf", reserved), dir / "report (1).pdf");
  // Both names handed out are held, one for each call.
  EXPECT_EQ(reserved.size(), 2u);

  // A fresh reservation, so only the two files written next are in the way, and the count goes to
  // (2).
  ReservedPaths fresh;
  write_file(dir / "report.pdf", "x");
  write_file(dir / "report (1).pdf", "x");
  EXPECT_EQ(unique_output_path(dir.path(), "report", "pdf", fresh), dir / "report (2).pdf");
}

TEST(UniqueOutputPath, AnyEntryAndTheExcludedPathAreTaken) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // Every kind of entry counts, a dangling link too: the job runner would refuse that name.
  struct Case {
    const char* kind;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"file", [](const fs::path& p) { write_file(p, "x"); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_symlink(dir / "folder", p); }},
  };
  // Each entry is named after its kind, and a fresh ReservedPaths means only the entry on disk can
  // take the name; a dangling link counts even though following it finds nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string stem = c.kind;
    c.make(dir / (stem + ".pdf"));
    ReservedPaths fresh;
    EXPECT_EQ(unique_output_path(dir.path(), stem, "pdf", fresh), dir / (stem + " (1).pdf"));
  }

  ReservedPaths reserved;

  const fs::path input = dir / "a.mp4";
  // a.mp4 is never created: being the excluded path alone makes the name taken.
  EXPECT_EQ(unique_output_path(dir.path(), "a", "mp4", reserved, &input), dir / "a (1).mp4");
}

TEST(UniqueOutputPath, SuffixBelongsToTheStem) {
  TempDir dir;
  ReservedPaths reserved;
  write_file(dir / "report merged.pdf", "x");
  // The counter goes after the whole stem, giving "report merged (1)", not "report (1) merged".
  EXPECT_EQ(unique_output_path(dir.path(), "report merged", "pdf", reserved),
            dir / "report merged (1).pdf");
}

TEST(SplitOutputPath, LabelsRangesAndCountsRepeats) {
  TempDir dir;
  ReservedPaths reserved;
  // A range of one page reads "page 5"; a longer one reads "pages 1-3".
  EXPECT_EQ(split_output_path({{1, 3}, {5, 5}}, dir.path(), "report", reserved),
            (std::vector<fs::path>{dir / "report (pages 1-3).pdf", dir / "report (page 5).pdf"}));
  ReservedPaths again;
  // Two equal ranges clash with each other, so the second gets a counter.
  EXPECT_EQ(split_output_path({{1, 1}, {1, 1}}, dir.path(), "report", again),
            (std::vector<fs::path>{dir / "report (page 1).pdf", dir / "report (page 1) (1).pdf"}));
  fs::create_symlink(dir / "nowhere", dir / "report (page 2).pdf");
  ReservedPaths linked;
  EXPECT_EQ(split_output_path({{2, 2}}, dir.path(), "report", linked),
            std::vector<fs::path>{dir / "report (page 2) (1).pdf"});
}

// The padding is the number of decimal digits in the page count: 9 gives 1, 10 gives 2, 999 gives
// 3 and 1000 gives 4.
TEST(ImageNames, PaddingFollowsThePageCount) {
  struct Case {
    uint32_t pages;
    uint32_t digits;
    const char* first;
    const char* last;
  } cases[] = {
      {9, 1, "report - 1.png", "report - 9.png"},
      {10, 2, "report - 01.png", "report - 10.png"},
      {100, 3, "report - 001.png", "report - 100.png"},
      {999, 3, "report - 001.png", "report - 999.png"},
      {1000, 4, "report - 0001.png", "report - 1000.png"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    EXPECT_EQ(page_digits(c.pages), c.digits);
    const PageImagePlan plan{dir.path(), "report", c.pages, "png"};
    EXPECT_EQ(plan.page(1), dir / c.first);
    EXPECT_EQ(plan.page(c.pages), dir / c.last);
    // image_page_path takes the digit count explicitly instead of deriving it.
    EXPECT_EQ(image_page_path(dir.path(), "report", c.pages, c.digits, "png"), dir / c.last);
  }
  // Zero pages still pad to one digit.
  EXPECT_EQ(page_digits(0), 1u);
}

TEST(ImageNames, BaseSkipsOnlyClashesWithinTheDocument) {
  TempDir dir;
  auto image_base = [&](const fs::path& folder, std::string_view stem, uint32_t count,
                        std::string_view ext) {
    ReservedPaths reserved;
    return image_base_name(folder, stem, count, ext, reserved);
  };
  EXPECT_EQ(image_base(dir.path(), "report", 12, "png"), "report");
  // Neither a page beyond the count nor another padding counts.
  write_file(dir / "report - 13.png", "x");
  write_file(dir / "report - 7.png", "x");
  EXPECT_EQ(image_base(dir.path(), "report", 12, "png"), "report");
  write_file(dir / "report - 07.png", "x");
  EXPECT_TRUE(image_name_taken(dir.path(), "report", 7, 2, "png"));
  // Only a page this document would write, with the same padding, within the count and with the
  // same extension, pushes the base to "report (1)".
  EXPECT_EQ(image_base(dir.path(), "report", 12, "png"), "report (1)");
  EXPECT_EQ(image_base(dir.path(), "report", 12, "jpg"), "report");
  // A dangling link on page 3 counts for jpg just like a file does.
  fs::create_symlink(dir / "nowhere", dir / "report - 03.jpg");
  EXPECT_EQ(image_base(dir.path(), "report", 12, "jpg"), "report (1)");
  // With zero pages no image is made, so nothing can clash.
  EXPECT_EQ(image_base(dir.path(), "report", 0, "png"), "report");
}

TEST(DisplayName, LastNameOrTheWholePath) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/docs/a.pdf", "a.pdf"},
      {"a.pdf", "a.pdf"},
      {"/docs/sub/", "sub"},
      {"/docs/./", "docs"},
      {"/", "/"},
      {"", ""},
      {"/docs/..", "/docs/.."},
      {"..", ".."},
      {"clip é.mov", "clip é.mov"},
      {"a/\xff.mp4", "\xEF\xBF\xBD.mp4"},
  };
  // Trailing separators and "." are dropped, while ".." keeps the whole path. An invalid byte
  // becomes U+FFFD, written in UTF-8 as EF BF BD.
  for (const Case& c : cases) EXPECT_EQ(display_name(c.path), c.name) << c.path;
}

TEST(FileStemText, DropsOnlyTheLastExtension) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"/x/clip.mov", "clip"},
      {"a.tar.gz", "a.tar"},
      {".bashrc", ".bashrc"},
      {"noext", "noext"},
      {"/x/", "x"},
      {"/", ""},
      {"x/..", ""},
      {"-x.mp4", "-x"},
      {"a:b.mp4", "a:b"},
  };
  // Only the last extension goes. A name that starts with a dot keeps it, a trailing separator
  // gives the folder's name, and "/" or "x/.." give empty text.
  for (const Case& c : cases) EXPECT_EQ(file_stem_text(c.path), c.stem) << c.path;
}

}  // namespace
}  // namespace tarvolin
