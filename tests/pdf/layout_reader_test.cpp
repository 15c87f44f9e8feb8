#include "pdf/layout_reader.h"

#include <gtest/gtest.h>

#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/layout_jobs.h"
#include "pdf/pdf_helpers.h"
#include "pdf/text_writer.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
using testing::write_file;

// Writes a PDF from a page description (see tests/dev/pdf_maker.py) and returns its path.
std::filesystem::path make_pdf(const TempDir& dir, const std::string& name,
                               const std::string& pages_json) {
  const auto spec = dir / (name + ".json");
  const auto pdf = dir / (name + ".pdf");
  write_file(spec, pages_json);
  const std::string maker = std::string(TARVOLIN_SOURCE_DIR) + "/tests/dev/pdf_maker.py";
  auto run = testing::run_program("python3", {maker, pdf.string(), spec.string()});
  if (!run || run->exit_code != 0) throw std::runtime_error("python3 could not write " + name);
  return pdf;
}

Result<LayoutDoc, std::string> analyze(const std::filesystem::path& pdf,
                                       std::vector<double>* marks = nullptr, bool cancel = false) {
  std::atomic<bool> flag{cancel};
  return analyze_layout(
      engine_dir(), pdf, [&](double f) { if (marks) marks->push_back(f); }, flag);
}

std::vector<const LayoutImage*> images_of(const LayoutDoc& doc) {
  std::vector<const LayoutImage*> out;
  for (const Block& b : doc.blocks)
    if (const auto* i = std::get_if<ImageBlock>(&b)) out.push_back(&i->image);
  return out;
}

TEST(AnalyzeLayout, ProgressUpToTheReadingMark) {
  TempDir dir;
  const auto pdf = make_pdf(dir, "three", R"([{"text": [[72, 700, "one"]]},
      {"text": [[72, 700, "two"]]}, {"text": [[72, 700, "three"]]}])");
  std::vector<double> marks;
  ASSERT_TRUE(analyze(pdf, &marks));
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_NEAR(marks[0], 0.8 / 3, 1e-9);
  EXPECT_NEAR(marks[1], 1.6 / 3, 1e-9);
  EXPECT_DOUBLE_EQ(marks[2], 0.8);
}

TEST(AnalyzeLayout, CancelledBeforeAPageCreatesNothing) {
  TempDir dir;
  const auto pdf = make_pdf(dir, "one", R"([{"text": [[72, 700, "one"]]}])");
  auto doc = analyze(pdf, nullptr, true);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "cancelled");

  std::atomic<bool> cancel{true};
  JobFiles files;
  auto word = pdf_to_word(engine_dir(), pdf, dir / "out.docx", [](double) {}, cancel, files);
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error(), "cancelled");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
}

TEST(AnalyzeLayout, FontsSizesAndStyles) {
  TempDir dir;
  const auto pdf = make_pdf(dir, "fonts", R"([{"text": [
      [72, 700, "Heading", 24, "F2"],
      [72, 660, "plain", 11, "F1"], [110, 660, "slanted", 11, "F3"],
      [72, 600, "Flipped", 11, "F1", [1, 0, 0, -1]]]}])");
  auto doc = analyze(pdf);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_GE(doc->blocks.size(), 2u);
  const auto& heading = std::get<ParagraphBlock>(doc->blocks[0]);
  EXPECT_EQ(heading.heading, 1);
  ASSERT_EQ(heading.runs.size(), 1u);
  EXPECT_EQ(heading.runs[0].bold, 1);
  EXPECT_FLOAT_EQ(heading.runs[0].size, 24);
  const auto& body = std::get<ParagraphBlock>(doc->blocks[1]);
  ASSERT_EQ(body.runs.size(), 2u);
  EXPECT_EQ(body.runs[0], (TextRun{"plain ", 11, 0, 0}));
  EXPECT_EQ(body.runs[1], (TextRun{"slanted", 11, 0, 1}));
  const auto& flipped = std::get<ParagraphBlock>(doc->blocks.back());
  ASSERT_FALSE(flipped.runs.empty());
  EXPECT_EQ(flipped.runs[0].text, "Flipped");
  EXPECT_FLOAT_EQ(flipped.runs[0].size, -11);  // a mirrored matrix gives a negative size
  EXPECT_EQ(doc->width, 612);
  EXPECT_EQ(doc->height, 792);
}

TEST(AnalyzeLayout, PicturesKeptShrunkOrIgnored) {
  TempDir dir;
  // Box sizes and pixel sizes; each picture on a page of its own with a word of text.
  struct Case {
    const char* image;  // [x, y, w, h, px_w, px_h, mirrored]
    int count;
    uint32_t px_w, px_h;
  };
  const Case cases[] = {
      {"[72, 300, 200, 100, 2000, 1000]", 1, 600, 300},
      {"[72, 300, 200, 100, 500, 250]", 1, 500, 250},
      {"[72, 300, 20, 100, 50, 50]", 0, 0, 0},     // under 24 points wide
      {"[0, 0, 600, 700, 60, 70]", 0, 0, 0},       // over 85% of the page
      {"[72, 300, 100, 50, 40, 20, true]", 1, 40, 20},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto pdf = make_pdf(dir, "p" + std::to_string(n++),
                              std::string(R"([{"text": [[72, 700, "text"]], "images": [)") +
                                  c.image + "]}]");
    auto doc = analyze(pdf);
    ASSERT_TRUE(doc) << doc.error();
    auto images = images_of(*doc);
    ASSERT_EQ(images.size(), std::size_t(c.count)) << c.image;
    if (c.count == 0) continue;
    EXPECT_EQ(images[0]->px_w, c.px_w) << c.image;
    EXPECT_EQ(images[0]->px_h, c.px_h) << c.image;
    // Colour type in the PNG header: red-green-blue without an alpha channel.
    ASSERT_GT(images[0]->png.size(), 25u);
    EXPECT_EQ(images[0]->png[25], 2) << c.image;
    // The PNG decodes to that size, and a mirrored picture is stored unmirrored: black on the
    // left, white on the right as in the image itself.
    const auto png = dir / "picture.png";
    write_file(png, std::string(images[0]->png.begin(), images[0]->png.end()));
    auto decoded = decode_png_file(png);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.px_w);
    EXPECT_EQ(decoded->height, c.px_h);
    const std::size_t mid_row = std::size_t{decoded->height / 2} * decoded->width * 4;
    EXPECT_LT(decoded->pixels[mid_row], 64) << c.image;
    EXPECT_GT(decoded->pixels[mid_row + (decoded->width - 1) * 4], 192) << c.image;
  }
}

TEST(AnalyzeLayout, HyphenAtALineEndJoinsTheWord) {
  // The engine reports a hyphen that ends a line with a code of its own; it still joins the
  // broken word, and a hyphen before a capital stays.
  TempDir dir;
  const auto pdf = make_pdf(dir, "hyphen", R"([{"text": [
      [72, 700, "a long exam-"], [72, 687, "ple of well-"], [72, 674, "Known text"]]}])");
  auto doc = analyze(pdf);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->blocks.size(), 1u);
  EXPECT_EQ(runs_to_text(std::get<ParagraphBlock>(doc->blocks[0]).runs),
            "a long example of well- Known text");
}

TEST(AnalyzeLayout, ScanAndEngineMessages) {
  TempDir dir;
  // Documents without a character other than white space: pictures only, spaces only, none
  // at all; a single letter on the last page is text.
  struct Case {
    const char* name;
    const char* pages;
    bool scan;
  };
  const Case cases[] = {
      {"pictures", R"([{"images": [[72, 300, 300, 300, 30, 30]]}])", true},
      {"spaces", R"([{"text": [[72, 700, "   "]]}, {"text": [[72, 600, " "]]}])", true},
      {"no_pages", "[]", true},
      {"last_letter", R"([{"text": [[72, 700, "  "]]}, {"text": [[72, 700, "x"]]}])", false},
  };
  for (const Case& c : cases) {
    auto doc = analyze(make_pdf(dir, c.name, c.pages));
    EXPECT_EQ(!doc, c.scan) << c.name;
    if (!doc) {
      EXPECT_EQ(doc.error(), kScanMessage) << c.name;
    }
  }

  write_file(dir / "bad.pdf", "%PDF-1.7\nbroken");
  auto bad = analyze(dir / "bad.pdf");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("PDF"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace tarvolin
