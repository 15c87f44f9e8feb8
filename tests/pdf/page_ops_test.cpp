// Merge, split and rotate with the real PDFium, every output checked by qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

#include <nlohmann/json.hpp>

#include "media/media_helpers.h"
#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
using testing::TestPage;
namespace fs = std::filesystem;

// Collects every fraction a run reports, in order, so a test can compare the whole sequence at
// once. The callback captures this object by pointer, so the Recorder must outlive any run it is
// handed to.
struct Recorder {
  std::vector<double> fractions;
  PdfProgress callback() {
    return [this](double f) { fractions.push_back(f); };
  }
};

// A sound PDF 1.7 with these page sizes (width only, to tell the inputs apart) and rotations.
void expect_pdf(const fs::path& path, const std::vector<double>& widths,
                const std::vector<int>& rotations) {
  // An ASSERT here returns from this helper only, not from the calling test, so the caller carries
  // on after a failed check in here.
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(testing::qpdf_check(path)) << path;
  auto info = testing::pdfinfo(path);
  ASSERT_TRUE(info) << path;
  EXPECT_EQ(info->version, "1.7");
  // Asserting the page count first keeps the loop below from indexing past the end of info->sizes.
  ASSERT_EQ(info->pages, static_cast<int>(widths.size()));
  // Only the first member of each size pair is compared, within 0.01, because the inputs differ by
  // width alone.
  for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(info->sizes[i].first, widths[i], 0.01) << i;
  EXPECT_EQ(info->rotations, rotations);
}

// Three inputs of two, one and two pages give five pages, but progress comes once per input (1/3,
// 2/3, 1), not once per page. Pages keep their input order and their own rotation.
TEST(RunMerge, InputsInOrderWithProgress) {
  TempDir dir;
  testing::write_test_pdf(dir / "a.pdf", {{100, 200}, {101, 200}});
  testing::write_test_pdf(dir / "b.pdf", {{200, 200}});
  // The third number of a page is its rotation, as the 90 on the last expected page shows.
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

// Each failure leaves no output file behind, and an existing output is refused before anything is
// written over it.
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
  // The sentence is prefixed with the failing input's file name, not its full path, so the user
  // can tell which input was refused.
  EXPECT_EQ(merge({"a.pdf", "bad.pdf"}).error(), "bad.pdf: This file is damaged or isn't a PDF.");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  // A document without pages is asked for its page 0, which PDFium refuses.
  EXPECT_EQ(merge({"a.pdf", "empty.pdf"}).error(),
            "PDF error: PdfiumLibraryInternalError(Unknown)");
  // Setting the flag before the run stops it before any output is made, so the message is
  // "cancelled" and out.pdf still does not exist.
  cancel = true;
  EXPECT_EQ(merge({"a.pdf", "a.pdf"}).error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  // Cleared again so that the next call gets as far as the check for an existing output.
  cancel = false;
  // An existing out.pdf must make merge fail with kSameNameExistsMessage and keep its bytes; the
  // read below checks that "mine" survives.
  testing::write_file(dir / "out.pdf", "mine");
  EXPECT_EQ(merge({"a.pdf", "a.pdf"}).error(), kSameNameExistsMessage);
  EXPECT_EQ(testing::read_file(dir / "out.pdf"), "mine");
}

// Ranges are 1-based and inclusive, and each one is paired with the output at the same position.
// {1,2} and {2,3} share page 2, which goes into both parts. Progress comes once per part: 0.5,
// then 1.0.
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

// Parts are written in order: p1 is made, p2 is found to exist and stops the run, and p3 is never
// written. The earlier part is not removed.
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
  // A missing input gives the engine's I/O sentence with no file-name prefix, unlike merge's
  // per-input errors.
  item.input = (dir / "gone.pdf").string();
  EXPECT_EQ(run_split(item, [](double) {}, cancel).error(),
            "Tarvolin can't read or write this file.");
  // Cancelled before the first part: nothing is written.
  cancel = true;
  // Set back to the readable input so that only the cancel flag differs from a run that succeeds.
  item.input = (dir / "in.pdf").string();
  // Fresh names, because p1.pdf already exists from above and would otherwise be refused as an
  // existing file.
  item.outputs = {dir / "q1.pdf", dir / "q2.pdf", dir / "q3.pdf"};
  EXPECT_EQ(run_split(item, [](double) {}, cancel).error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "q1.pdf"));
}

// The result is the current quarter turns plus degrees/90, taken modulo 4. A current value outside
// 0..3 counts as no rotation. For example, 7 with 270 gives 3, not (7+3)%4 = 2, and -1 with 90
// gives 1.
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

// Page 2 had 270 and gains 90, which wraps to 0. Page 3 had 90 and becomes 180. Page 3 is named by
// both ranges but is turned only once.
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

  // No ranges means every page. Adding 180 gives 270+180 → 90 and 90+180 → 270.
  RotateItem all{engine_dir(), (dir / "in.pdf").string(), dir / "all.pdf", std::nullopt, 180};
  ASSERT_TRUE(run_rotate(all, [](double) {}, cancel));
  expect_pdf(dir / "all.pdf", {100, 200, 300, 400, 500}, {180, 90, 270, 180, 180});
}

// A document saved by the program with its outline, page labels, document information, named
// destination, link and form field, as qpdf reads them.
struct Kept {
  std::string outline;        // the first outline item's title
  int outline_page = 0;       // the page it leads to
  std::string labels;         // the first page-label range's numbering style
  std::string title, author;  // document information
  std::string named;          // the first named destination
  int named_page = 0;         // the page it leads to
  std::string link;           // the destination of the first page's link
  std::string field;          // the form field's value
  // The defaulted equality compares every field, so whole records can go into ASSERT_EQ; the
  // operator<< below lets gtest print both sides when they differ.
  bool operator==(const Kept&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Kept& k) {
  return out << k.outline << "@" << k.outline_page << " " << k.labels << " " << k.title << "/"
             << k.author << " " << k.named << "@" << k.named_page << " " << k.link << " "
             << k.field;
}

// Any key that is missing from qpdf's output makes nlohmann's at() throw, so a part lost in saving
// fails the test rather than leaving an empty field.
Kept kept_parts(const fs::path& path) {
  auto out = testing::run_tool("qpdf", {"--json", path.string()});
  if (!out) throw std::runtime_error("qpdf --json refused " + path.string());
  const nlohmann::json doc = nlohmann::json::parse(*out);
  // Element 1 of the "qpdf" array maps "obj:" plus each reference string to an entry whose "value"
  // holds the object's contents. The object lambda below follows one reference this way.
  const nlohmann::json& objects = doc.at("qpdf").at(1);
  auto object = [&](const nlohmann::json& ref) -> const nlohmann::json& {
    return objects.at("obj:" + ref.get<std::string>()).at("value");
  };
  // Gives the 1-based position of the page whose object reference equals ref, or 0 when no page
  // has it.
  auto page_of = [&](const nlohmann::json& ref) {
    for (const auto& page : doc.at("pages"))
      if (page.at("object") == ref) return page.at("pageposfrom1").get<int>();
    return 0;
  };
  Kept kept;
  const auto& outline = doc.at("outlines").at(0);
  kept.outline = outline.at("title");
  kept.outline_page = outline.at("destpageposfrom1");
  // The style of the first label range; the input sets /r, which in PDF means lower-case roman
  // numerals.
  kept.labels = doc.at("pagelabels").at(0).at("label").at("/S");
  const auto& info = object(objects.at("trailer").at("value").at("/Info"));
  kept.title = info.at("/Title");
  kept.author = info.at("/Author");
  const auto& root = object(objects.at("trailer").at("value").at("/Root"));
  // The /Dests leaf's /Names array alternates names and destinations. names[0] is the first name,
  // and element 0 of names[1] is the page reference it targets.
  const auto& names = object(root.at("/Names").at("/Dests")).at("/Names");
  kept.named = names.at(0);
  kept.named_page = page_of(names.at(1).at(0));
  const auto& first_page = object(doc.at("pages").at(0).at("object"));
  // Every annotation on page 1 is scanned and only a /Link sets the field, so the widget beside it
  // is skipped. If there were several links, the last one would win.
  for (const auto& ref : first_page.at("/Annots")) {
    const auto& annot = object(ref);
    if (annot.at("/Subtype") == "/Link") kept.link = annot.at("/Dest");
  }
  kept.field = doc.at("acroform").at("fields").at(0).at("value");
  return kept;
}

// Rotation saves the document it opened: everything besides the pages' turns stays, and the
// input file is not touched.
TEST(RunRotate, KeepsEverythingElseOfTheDocument) {
  TempDir dir;
  // The bodies become objects 1 to 11 in order, matching the references inside them: pages 3 to 5,
  // the outline root 6 and its item 7, the names leaf 8, the link 9, the field widget 10 and the
  // info dictionary 11. The last argument is added to the trailer.
  testing::write_raw_pdf(
      dir / "in.pdf",
      {"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests 8 0 R >> "
       "/PageLabels << /Nums [0 << /S /r >>] >> /AcroForm << /Fields [10 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [9 0 R 10 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>",
       "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
       "<< /Title (Chapter Two) /Parent 6 0 R /Dest [4 0 R /Fit] >>",
       "<< /Names [(chapter2) [4 0 R /XYZ 0 100 0]] >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 0 40 40] /Dest (chapter2) >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (HELLO) /P 3 0 R "
       "/Rect [50 50 90 90] >>",
       "<< /Title (Quarterly Report) /Author (Ada) >>"},
      " /Info 11 0 R");
  // qpdf's JSON prefixes PDF strings with "u:" but leaves names such as /r as they are. Both
  // destinations point at object 4, the second page, hence 2.
  const Kept expected{"Chapter Two", 2, "/r", "u:Quarterly Report", "u:Ada", "u:chapter2", 2,
                      "u:chapter2", "u:HELLO"};
  // The input is checked first, so that a mismatch after rotating is blamed on the save and not on
  // how the input was written.
  ASSERT_EQ(kept_parts(dir / "in.pdf"), expected);
  const std::string before = testing::read_file(dir / "in.pdf");
  std::atomic<bool> cancel{false};
  // Page 2 had 90 and gains 270, which wraps to 0. Page 3 goes from 0 to 270. All the other parts
  // must come out unchanged.
  RotateItem item{engine_dir(), (dir / "in.pdf").string(), dir / "out.pdf",
                  std::vector<PageRange>{{2, 3}}, 270};
  auto done = run_rotate(item, [](double) {}, cancel);
  ASSERT_TRUE(done) << done.error();
  expect_pdf(dir / "out.pdf", {100, 200, 300}, {0, 0, 270});
  EXPECT_EQ(kept_parts(dir / "out.pdf"), expected);
  EXPECT_EQ(testing::read_file(dir / "in.pdf"), before);
}

// A disk that fills while the last blocks of a document go out fails the job with the system's
// reason, whatever PDFium makes of the refused block, and leaves neither the output nor its
// temporary behind.
TEST(SaveNewPdf, ADiskThatFillsNearTheEndFailsTheSave) {
  TempDir dir;
  // Inputs that PDFium writes out in several blocks.
  testing::write_letter_pdf(dir / "long.pdf", 400);
  testing::write_letter_pdf(dir / "one.pdf", 1);
  const uint32_t side = 200;
  // Random opaque pixels barely compress, so a 200×200 image still makes a document large enough
  // for the size check below.
  std::vector<uint8_t> noise(size_t{side} * side * 4);
  // A fixed seed gives the same noise, and so the same document sizes, on every run.
  std::mt19937 random(11);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
  ASSERT_TRUE(testing::save_png({noise.data(), side, side, size_t{side} * 4}, dir / "noise.png"));

  std::atomic<bool> cancel{false};
  const auto none = [](double) {};
  struct Case {
    const char* name;
    // Each case takes its output path, so the same job can be run once to measure its size and
    // once into the small mount.
    std::function<PdfOutcome(const fs::path& output)> run;
  };
  const Case cases[] = {
      {"rotate",
       [&](const fs::path& output) {
         return run_rotate(RotateItem{engine_dir(), (dir / "long.pdf").string(), output,
                                      std::nullopt, 90},
                           none, cancel);
       }},
      {"merge",
       [&](const fs::path& output) {
         return run_merge(MergeItem{engine_dir(),
                                    {(dir / "long.pdf").string(), (dir / "one.pdf").string()},
                                    output},
                          none, cancel);
       }},
      {"images to PDF",
       [&](const fs::path& output) {
         return run_from_images(FromImagesItem{engine_dir(), {(dir / "noise.png").string()},
                                               output, PdfPageSize::Fit},
                                none, cancel);
       }},
  };
  // Gives each case its own pair of folders, because the small one has a file system mounted on
  // it.
  int n = 0;
  for (const Case& c : cases) {
    const fs::path roomy = dir / ("roomy" + std::to_string(n));
    const fs::path small = dir / ("small" + std::to_string(n++));
    fs::create_directory(roomy);
    fs::create_directory(small);
    // The unconstrained run tells how many bytes the document needs.
    auto made = c.run(roomy / "out.pdf");
    ASSERT_TRUE(made) << c.name << ": " << made.error();
    const uintmax_t size = fs::file_size(roomy / "out.pdf");
    // The document must exceed 98304 bytes (three blocks of 32768), or the fill would not happen
    // near the end of the save.
    ASSERT_GT(size, 3 * 32768u) << c.name << ": the document must take several blocks";
    // A whole page of the file system short, so only the tail of the document finds no room.
    const uintmax_t room = (size / 4096 - 1) * 4096;
    // tmpfs takes its size in bytes. Mounting needs privileges, so without them the test fails
    // here with the hint rather than later.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=" + std::to_string(room) + " tmpfs '" +
                           small.string() + "'")
                              .c_str()),
              0)
        << "a small tmpfs is needed (root may mount one)";
    // The destructor unmounts at the end of each iteration, including after a failed EXPECT. It is
    // declared only after the mount succeeded, so it never unmounts a folder that was not mounted.
    struct Unmount {
      fs::path at;
      ~Unmount() { EXPECT_EQ(std::system(("umount '" + at.string() + "'").c_str()), 0); }
    } unmount{small};
    auto saved = c.run(small / "out.pdf");
    // A success is turned into "done" so that a save that wrongly succeeds still shows up in the
    // comparison. The reason carries the system's code 28.
    EXPECT_EQ(saved ? std::string("done") : saved.error(),
              "Tarvolin can't read or write this file: No space left on device (os error 28)")
        << c.name;
    // Empty means that neither the output nor any temporary file was left on the full file system.
    EXPECT_TRUE(fs::is_empty(small)) << c.name;
  }
}

// A folder with the output's name counts as an existing name, just as a file would.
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
  // The parent folder "no" does not exist, which gives the engine's I/O sentence rather than the
  // same-name one.
  EXPECT_EQ(run_rotate(nowhere, [](double) {}, cancel).error(),
            "Tarvolin can't read or write this file.");
}

// A file's noun and its content are both text: written in each other's place, they do not
// compile, rather than write the noun into the file.
template <class Third, class Fourth>
constexpr bool saves_new_file = requires(JobFiles& files, Third third, Fourth fourth) {
  // The requires expression is true only when a call with these third and fourth argument types
  // compiles.
  save_new_file(files, fs::path("out.txt"), third, fourth);
};
// A C string with a std::string, or two string_views, must not compile. Only content followed by a
// FileNoun is accepted, so the two arguments cannot be swapped without an error.
static_assert(!saves_new_file<const char*, std::string>);
static_assert(!saves_new_file<std::string_view, std::string_view>);
static_assert(saves_new_file<std::string_view, FileNoun>);

// Every other file of a PDF job is made new too, worded by its noun; a fill that fails leaves
// nothing behind.
TEST(SaveNewFile, CreatesNewAndNeverReplaces) {
  TempDir dir;
  JobFiles files;
  // A save that succeeds writes the text as given and records the path in files.made().
  EXPECT_TRUE(save_new_file(files, dir / "out.txt", "hello\n"));
  EXPECT_EQ(testing::read_file(dir / "out.txt"), "hello\n");
  EXPECT_EQ(files.made(), std::vector<fs::path>{dir / "out.txt"});

  // A second save under the same name is refused, and the first content is kept.
  auto again = save_new_file(files, dir / "out.txt", "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A file with the same name already exists in the output folder.");
  EXPECT_EQ(testing::read_file(dir / "out.txt"), "hello\n");

  // A link at the name is neither followed nor replaced, and no temporary is left beside it.
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  // The link is dangling, yet it still counts as an existing name: the target is not created and
  // the link stays.
  auto linked = save_new_file(files, dir / "link.txt", "x");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "A file with the same name already exists in the output folder.");
  EXPECT_FALSE(fs::exists(dir / "target.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  // Two entries means only out.txt and link.txt, so no temporary file was left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

  // A missing parent folder is reported with the system's reason for the failed creation.
  auto missing = save_new_file(files, dir / "no" / "out.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Couldn't create the output file: No such file or directory (os error 2)");

  // The fill writes two bytes and then fails. The error combines the noun with the callback's
  // reason, the partly written file is removed, and it is not added to made().
  auto broken =
      save_new_file(files, dir / "out.docx", FileNoun("Word file"), [](OutputFile& file) {
        (void)file.write_all("PK", 2);
        return Status<std::string>(Err{std::string("the package is broken")});
      });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Couldn't write the Word file: the package is broken");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  EXPECT_EQ(files.made(), std::vector<fs::path>{dir / "out.txt"});
}

}  // namespace
}  // namespace tarvolin
