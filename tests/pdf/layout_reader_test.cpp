#include "pdf/layout/layout_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/layout/layout_jobs.h"
#include "pdf/pdf_helpers.h"
#include "pdf/layout/text_writer.h"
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

TEST(AnalyzeLayout, CancelledWhileReadingCreatesNothing) {
  // The flag is read at the start of every page and once more after the reading, so a cancel
  // that comes with the last page's progress still ends the work without a file.
  TempDir dir;
  const auto pdf = make_pdf(dir, "two", R"([{"text": [[72, 700, "one"]]},
      {"text": [[72, 700, "two"]]}])");
  auto doc = analyze(pdf, nullptr, true);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "cancelled");

  struct Case {
    const char* name;
    double cancel_at;  // the progress that sets the flag; 0: set from the start
    bool word;
  };
  const Case cases[] = {
      {"Word, before the first page", 0, true},
      {"Word, with the last page's progress", 0.8, true},
      {"text, before the first page", 0, false},
      {"text, with the last page's progress", 0.8, false},
  };
  for (const Case& c : cases) {
    std::atomic<bool> cancel{c.cancel_at == 0};
    const PdfProgress progress = [&](double f) {
      if (f >= c.cancel_at) cancel = true;
    };
    // A folder of its own: after the cancel it holds neither the output nor a temporary.
    TempDir folder;
    const auto out = folder / (c.word ? "out.docx" : "out.txt");
    auto files = std::make_shared<JobFiles>();
    auto done = c.word ? pdf_to_word(engine_dir(), pdf, out, progress, cancel, *files)
                       : pdf_to_text(ToTextItem{engine_dir(), pdf.string(), out,
                                                PdfTextFormat::Txt, files},
                                     progress, cancel);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), "cancelled") << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.name;
    EXPECT_TRUE(files->made().empty()) << c.name;
  }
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
    // Kept for their places only (plain text), the same pictures stand in the same places.
    std::atomic<bool> no{false};
    auto places = analyze_layout(engine_dir(), pdf, [](double) {}, no,
                                 LayoutPictures::PlacesOnly);
    ASSERT_TRUE(places) << places.error();
    auto placed = images_of(*places);
    ASSERT_EQ(placed.size(), images.size()) << c.image;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_TRUE(placed[i]->png.empty()) << c.image;
      EXPECT_EQ(placed[i]->top, images[i]->top) << c.image;
      EXPECT_EQ(placed[i]->width_pt, images[i]->width_pt) << c.image;
      EXPECT_EQ(placed[i]->height_pt, images[i]->height_pt) << c.image;
    }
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
    auto decoded = testing::decode_whole(open_png_file(png));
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

std::vector<std::string> paragraphs_of(const LayoutDoc& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks)
    if (const auto* p = std::get_if<ParagraphBlock>(&b)) out.push_back(runs_to_text(p->runs));
  return out;
}

// One page with two lines of text, 13 points apart, and one picture drawn in the box (x, y, w,
// h) just below the first line, whose dictionary claims px_w × px_h RGB pixels and whose stream
// holds `data` unfiltered. Written by hand: the claimed size may be far beyond the data.
std::filesystem::path write_picture_pdf(const TempDir& dir, const std::string& name,
                                        double page_side, double x, double y, double w, double h,
                                        uint32_t px_w, uint32_t px_h, const std::string& data) {
  const double line = y + h + 1;
  char content[256];
  std::snprintf(content, sizeof content,
                "BT /F1 11 Tf 72 %g Td (first line) Tj ET BT /F1 11 Tf 72 %g Td (second line) Tj "
                "ET q %g 0 0 %g %g %g cm /Im1 Do Q",
                line, line - 13, w, h, x, y);
  const std::string side = std::to_string(static_cast<int>(page_side));
  const auto pdf = dir / (name + ".pdf");
  testing::write_raw_pdf(
      pdf, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + side + " " + side +
                "] /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> "
                "/Contents 4 0 R >>",
            "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content +
                "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(px_w) + " /Height " +
                std::to_string(px_h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
  return pdf;
}

// A picture whose own pixels pass the bitmap budget is never decoded: it is left out, and its
// place still parts the lines around it. A picture of a few pixels drawn over a vast box is read
// at its own size.
TEST(AnalyzeLayout, PicturesPastTheBudgetAndVastBoxes) {
  TempDir dir;
  struct Case {
    const char* name;
    double page_side, x, y, w, h;
    uint32_t px_w, px_h;
    std::string data;
    bool shown;  // kept with its pixels, at its own size
  };
  // 20,000 × 20,000 pixels are 1.6 GB as RGBA, past the 640 MiB budget; the stream holds one
  // pixel, so an attempt to read the picture would fail and drop its place too.
  // Two pixels a side over 12,000 points: left black, right white.
  const std::string two_by_two("\0\0\0\xff\xff\xff\0\0\0\xff\xff\xff", 12);
  const Case cases[] = {
      {"past_budget", 792, 300, 400, 100, 299, 20000, 20000, std::string("\0\0\0", 3), false},
      {"vast_box", 14400, 1000, 1000, 12000, 12000, 2, 2, two_by_two, true},
  };
  for (const Case& c : cases) {
    const auto pdf =
        write_picture_pdf(dir, c.name, c.page_side, c.x, c.y, c.w, c.h, c.px_w, c.px_h, c.data);
    std::atomic<bool> no{false};
    for (LayoutPictures kept : {LayoutPictures::Pixels, LayoutPictures::PlacesOnly}) {
      const bool pixels = kept == LayoutPictures::Pixels;
      auto doc = analyze_layout(engine_dir(), pdf, [](double) {}, no, kept);
      ASSERT_TRUE(doc) << c.name << ": " << doc.error();
      EXPECT_EQ(paragraphs_of(*doc), (std::vector<std::string>{"first line", "second line"}))
          << c.name << (pixels ? "" : ", places only");
      const auto images = images_of(*doc);
      ASSERT_EQ(images.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(images[0]->top, static_cast<float>(c.y + c.h)) << c.name;
      EXPECT_FLOAT_EQ(images[0]->width_pt, static_cast<float>(c.w)) << c.name;
      EXPECT_FLOAT_EQ(images[0]->height_pt, static_cast<float>(c.h)) << c.name;
      if (!pixels) continue;
      EXPECT_EQ(images[0]->png.empty(), !c.shown) << c.name;
      EXPECT_EQ(images[0]->px_w, c.shown ? c.px_w : 0) << c.name;
      EXPECT_EQ(images[0]->px_h, c.shown ? c.px_h : 0) << c.name;
      // A picture left out shows nowhere: the web page has no image for it.
      EXPECT_EQ(render_html(*doc, "t").find("<img") != std::string::npos, c.shown) << c.name;
      if (!c.shown) continue;
      const auto png = dir / "picture.png";
      testing::write_file(png, std::string(images[0]->png.begin(), images[0]->png.end()));
      auto decoded = testing::decode_whole(open_png_file(png));
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_LT(decoded->pixels[0], 64) << c.name;
      EXPECT_GT(decoded->pixels[4], 192) << c.name;
    }
  }
}

TEST(AnalyzeLayout, TurnedTextReadsInTheFrameItRunsUpright) {
  // Text set along the page's y axis (shown upright by the page's turn), upside down, or with a
  // stamp along the margin: read as a person reads the page, at its own size, with the width
  // of the page in the frame the text runs upright in.
  struct Case {
    const char* name;
    const char* page;
    std::vector<std::string> paragraphs;
    float width;
  };
  const Case cases[] = {
      {"a quarter turn",
       R"({"rotate": 90, "text": [[72, 72, "First line of text", 11, "F1", [0, 1, -1, 0]],
           [85, 72, "second line here", 11, "F1", [0, 1, -1, 0]]]})",
       {"First line of text second line here"}, 792},
      {"three quarters",
       R"({"rotate": 270, "text": [[540, 700, "turned the other way", 11, "F1", [0, -1, 1, 0]],
           [527, 700, "and on", 11, "F1", [0, -1, 1, 0]]]})",
       {"turned the other way and on"}, 792},
      {"upside down, not shown turned",
       R"({"text": [[540, 100, "first line", 11, "F1", [-1, 0, 0, -1]],
           [540, 113, "second line", 11, "F1", [-1, 0, 0, -1]]]})",
       {"first line second line"}, 612},
      {"a stamp along the margin reads after the page's text",
       R"({"text": [[72, 330, "alpha beta gamma"], [72, 317, "delta epsilon zeta"],
           [72, 304, "eta theta iota"], [72, 291, "kappa lambda mu"],
           [30, 280, "DRAFT COPY", 11, "F1", [0, 1, -1, 0]]]})",
       {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu", "DRAFT COPY"},
       612},
      {"the direction most characters run in wins",
       R"({"text": [[72, 500, "The page reads across", 11, "F1", [0, 1, -1, 0]],
           [300, 700, "side", 11, "F1", [1, 0, 0, 1]]]})",
       {"The page reads across", "side"}, 792},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    auto doc = analyze(
        make_pdf(dir, "turned" + std::to_string(n++), std::string("[") + c.page + "]"));
    ASSERT_TRUE(doc) << c.name << ": " << doc.error();
    EXPECT_EQ(paragraphs_of(*doc), c.paragraphs) << c.name;
    EXPECT_EQ(doc->width, c.width) << c.name;
    for (const Block& b : doc->blocks)
      for (const TextRun& run : std::get<ParagraphBlock>(b).runs)
        EXPECT_FLOAT_EQ(run.size, 11) << c.name << ": " << run.text;
  }
}

TEST(AnalyzeLayout, PicturesAreStoredAsThePageIsShown) {
  // A picture black on its left half and white on its right, on a page turned by its /Rotate
  // entry (as the rotate tool leaves it): stored turned the same way, with its box's sides
  // following.
  struct Case {
    int rotate;
    uint32_t px_w, px_h;
    float width_pt, height_pt;
    int dark_x, dark_y, light_x, light_y;  // sample points, in quarters of the stored picture
  };
  const Case cases[] = {
      {0, 40, 20, 200, 100, 1, 2, 3, 2},
      {90, 20, 40, 100, 200, 2, 1, 2, 3},
      {180, 40, 20, 200, 100, 3, 2, 1, 2},
      {270, 20, 40, 100, 200, 2, 3, 2, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto pdf = make_pdf(dir, "shown" + std::to_string(c.rotate),
                              R"([{"rotate": )" + std::to_string(c.rotate) +
                                  R"(, "text": [[72, 700, "text"]],
                                  "images": [[72, 300, 200, 100, 40, 20]]}])");
    auto doc = analyze(pdf);
    ASSERT_TRUE(doc) << doc.error();
    auto images = images_of(*doc);
    ASSERT_EQ(images.size(), 1u) << c.rotate;
    EXPECT_EQ(images[0]->px_w, c.px_w) << c.rotate;
    EXPECT_EQ(images[0]->px_h, c.px_h) << c.rotate;
    EXPECT_FLOAT_EQ(images[0]->width_pt, c.width_pt) << c.rotate;
    EXPECT_FLOAT_EQ(images[0]->height_pt, c.height_pt) << c.rotate;
    const auto png = dir / "shown.png";
    write_file(png, std::string(images[0]->png.begin(), images[0]->png.end()));
    auto decoded = testing::decode_whole(open_png_file(png));
    ASSERT_TRUE(decoded) << decoded.error();
    auto at = [&](int qx, int qy) {
      const std::size_t x = decoded->width * qx / 4, y = decoded->height * qy / 4;
      return decoded->pixels[(y * decoded->width + x) * 4];
    };
    EXPECT_LT(at(c.dark_x, c.dark_y), 64) << c.rotate;
    EXPECT_GT(at(c.light_x, c.light_y), 192) << c.rotate;
  }
}

}  // namespace
}  // namespace tarvolin
