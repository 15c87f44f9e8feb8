// Merge, split and rotate with the real PDFium, every output checked by qpdf and pdfinfo.
#include <gtest/gtest.h>

#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
using testing::TestPage;
namespace fs = std::filesystem;

struct Recorder {
  std::vector<double> fractions;
  PdfProgress callback() {
    return [this](double f) { fractions.push_back(f); };
  }
};

// A sound PDF 1.7 with these page sizes (width only, to tell the inputs apart) and rotations.
void expect_pdf(const fs::path& path, const std::vector<double>& widths,
                const std::vector<int>& rotations) {
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(testing::qpdf_check(path)) << path;
  auto info = testing::pdfinfo(path);
  ASSERT_TRUE(info) << path;
  EXPECT_EQ(info->version, "1.7");
  ASSERT_EQ(info->pages, static_cast<int>(widths.size()));
  for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(info->sizes[i].first, widths[i], 0.01) << i;
  EXPECT_EQ(info->rotations, rotations);
}

TEST(RunMerge, InputsInOrderWithProgress) {
  TempDir dir;
  testing::write_test_pdf(dir / "a.pdf", {{100, 200}, {101, 200}});
  testing::write_test_pdf(dir / "b.pdf", {{200, 200}});
  testing::write_test_pdf(dir / "c.pdf", {{300, 200}, {301, 200, 90}});
  Recorder progress;
  std::atomic<bool> cancel{false};
  MergeItem item{engine_dir(),
                 {(dir / "a.pdf").string(), (dir / "b.pdf").string(), (dir / "c.pdf").string()},
                 dir / "out.pdf"};
  auto done = run_merge(item, progress.callback(), cancel);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(progress.fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  expect_pdf(dir / "out.pdf", {100, 101, 200, 300, 301}, {0, 0, 0, 0, 90});
}

TEST(RunMerge, FailuresAndCancellation) {
  TempDir dir;
  testing::write_letter_pdf(dir / "a.pdf", 1);
  testing::write_test_pdf(dir / "empty.pdf", {});
  testing::write_file(dir / "bad.pdf", "not a pdf");
  std::atomic<bool> cancel{false};
  auto merge = [&](std::vector<std::string> names) {
    std::vector<std::string> inputs;
    for (const auto& n : names) inputs.push_back((dir / n).string());
    return run_merge(MergeItem{engine_dir(), inputs, dir / "out.pdf"}, [](double) {}, cancel);
  };
  EXPECT_EQ(merge({"a.pdf", "bad.pdf"}).error(), "bad.pdf: This file is damaged or isn't a PDF.");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  // A document without pages is asked for its page 0, which PDFium refuses.
  EXPECT_EQ(merge({"a.pdf", "empty.pdf"}).error(),
            "PDF error: PdfiumLibraryInternalError(Unknown)");
  cancel = true;
  EXPECT_EQ(merge({"a.pdf", "a.pdf"}).error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  cancel = false;
  testing::write_file(dir / "out.pdf", "mine");
  EXPECT_EQ(merge({"a.pdf", "a.pdf"}).error(), kSameNameExistsMessage);
  EXPECT_EQ(testing::read_file(dir / "out.pdf"), "mine");
}

TEST(RunSplit, OnePartPerRangeOverlapsAllowed) {
  TempDir dir;
  testing::write_test_pdf(dir / "in.pdf", {{100, 100}, {200, 100}, {300, 100}});
  Recorder progress;
  std::atomic<bool> cancel{false};
  SplitItem item{engine_dir(), (dir / "in.pdf").string(), {{1, 2}, {2, 3}},
                 {dir / "p1.pdf", dir / "p2.pdf"}};
  auto done = run_split(item, progress.callback(), cancel);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(progress.fractions, (std::vector<double>{0.5, 1.0}));
  expect_pdf(dir / "p1.pdf", {100, 200}, {0, 0});
  expect_pdf(dir / "p2.pdf", {200, 300}, {0, 0});
}

TEST(RunSplit, StopsAtAnExistingPartAndKeepsEarlierOnes) {
  TempDir dir;
  testing::write_letter_pdf(dir / "in.pdf", 3);
  testing::write_file(dir / "p2.pdf", "mine");
  std::atomic<bool> cancel{false};
  SplitItem item{engine_dir(), (dir / "in.pdf").string(), {{1, 1}, {2, 2}, {3, 3}},
                 {dir / "p1.pdf", dir / "p2.pdf", dir / "p3.pdf"}};
  EXPECT_EQ(run_split(item, [](double) {}, cancel).error(), kSameNameExistsMessage);
  EXPECT_TRUE(fs::exists(dir / "p1.pdf"));
  EXPECT_EQ(testing::read_file(dir / "p2.pdf"), "mine");
  EXPECT_FALSE(fs::exists(dir / "p3.pdf"));
  item.input = (dir / "gone.pdf").string();
  EXPECT_EQ(run_split(item, [](double) {}, cancel).error(),
            "Tarvolin can't read or write this file.");
  // Cancelled before the first part: nothing is written.
  cancel = true;
  item.input = (dir / "in.pdf").string();
  item.outputs = {dir / "q1.pdf", dir / "q2.pdf", dir / "q3.pdf"};
  EXPECT_EQ(run_split(item, [](double) {}, cancel).error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "q1.pdf"));
}

TEST(RotatedQuarterTurns, AddsToTheCurrentRotation) {
  struct Case {
    int current;
    uint32_t degrees;
    int expected;
  };
  const Case cases[] = {{0, 90, 1}, {3, 90, 0}, {1, 180, 3}, {2, 270, 1},
                        {-1, 90, 1}, {4, 180, 2}, {7, 270, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(rotated_quarter_turns(c.current, c.degrees), c.expected) << c.current << "+" << c.degrees;
}

TEST(RunRotate, SelectedPagesTurnOnTopOfTheirRotation) {
  TempDir dir;
  testing::write_test_pdf(dir / "in.pdf",
                          {{100, 50}, {200, 50, 270}, {300, 50, 90}, {400, 50}, {500, 50}});
  std::atomic<bool> cancel{true};  // a rotation is not interrupted
  RotateItem item{engine_dir(), (dir / "in.pdf").string(), dir / "out.pdf",
                  std::vector<PageRange>{{2, 3}, {3, 3}}, 90};
  auto done = run_rotate(item, [](double) {}, cancel);
  ASSERT_TRUE(done) << done.error();
  expect_pdf(dir / "out.pdf", {100, 200, 300, 400, 500}, {0, 0, 180, 0, 0});

  RotateItem all{engine_dir(), (dir / "in.pdf").string(), dir / "all.pdf", std::nullopt, 180};
  ASSERT_TRUE(run_rotate(all, [](double) {}, cancel));
  expect_pdf(dir / "all.pdf", {100, 200, 300, 400, 500}, {180, 90, 270, 180, 180});
}

TEST(SaveNewPdf, RefusesAFolderOfThatName) {
  TempDir dir;
  testing::write_letter_pdf(dir / "in.pdf", 1);
  fs::create_directory(dir / "out.pdf");
  std::atomic<bool> cancel{false};
  RotateItem item{engine_dir(), (dir / "in.pdf").string(), dir / "out.pdf", std::nullopt, 90};
  EXPECT_EQ(run_rotate(item, [](double) {}, cancel).error(), kSameNameExistsMessage);
  // A folder that cannot be written: the engine's message for an I/O error.
  RotateItem nowhere{engine_dir(), (dir / "in.pdf").string(), dir / "no" / "out.pdf",
                     std::nullopt, 90};
  EXPECT_EQ(run_rotate(nowhere, [](double) {}, cancel).error(),
            "Tarvolin can't read or write this file.");
}

}  // namespace
}  // namespace tarvolin
