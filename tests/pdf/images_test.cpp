// Page images and images to PDF with the real PDFium and codecs; outputs read back by our
// decoder, ImageMagick's identify, qpdf and pdfinfo.
#include <gtest/gtest.h>

#include "pdf/image_codec.h"
#include "media/media_helpers.h"
#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

#include <cstdlib>
#include <functional>
#include <random>

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::RgbaImage;
using testing::TempDir;
namespace fs = std::filesystem;

RgbaImage solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  RgbaImage image{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = 255;
  }
  return image;
}
RgbaView view_of(const RgbaImage& image) {
  return {image.pixels.data(), image.width, image.height, size_t{image.width} * 4};
}

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A valid small PNG whose header then claims `w` × `h` pixels.
void write_png_claiming(const fs::path& path, uint32_t w, uint32_t h) {
  auto bytes = encode_png(view_of(solid(1, 1, 0, 0, 0)));
  ASSERT_TRUE(bytes);
  std::vector<uint8_t>& png = *bytes;
  // Signature (8), IHDR length (4) and type (4), then width and height big-endian.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, w);
  put32(20, h);
  put32(29, crc32(png.data() + 12, 17));
  testing::write_file(path, std::string(png.begin(), png.end()));
}

std::array<uint8_t, 4> pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// A valid small JPEG whose frame header then claims `w` × `h` pixels.
void write_jpeg_claiming(const fs::path& path, uint16_t w, uint16_t h) {
  ASSERT_TRUE(testing::save_jpeg(view_of(solid(8, 8, 0, 0, 0)), path, 75));
  std::string jpeg = testing::read_file(path);
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // Marker (2), length (2), precision (1), then height and width big-endian.
  jpeg[sof + 5] = static_cast<char>(h >> 8);
  jpeg[sof + 6] = static_cast<char>(h & 0xff);
  jpeg[sof + 7] = static_cast<char>(w >> 8);
  jpeg[sof + 8] = static_cast<char>(w & 0xff);
  testing::write_file(path, jpeg);
}

TEST(PixelExtent, HalvesAwayFromZeroAndSaturation) {
  EXPECT_EQ(pixel_extent(595, 150.0f / 72), 1240);
  EXPECT_EQ(pixel_extent(842, 150.0f / 72), 1754);
  EXPECT_EQ(pixel_extent(612.5f, 1), 613);
  EXPECT_EQ(pixel_extent(612.4f, 1), 612);
  EXPECT_EQ(pixel_extent(-2.5f, 1), -3);
  EXPECT_EQ(pixel_extent(1e30f, 1), INT32_MAX);
  EXPECT_EQ(pixel_extent(std::nanf(""), 1), 0);
}

TEST(RunToImages, PngPagesNamedSizedAndOnWhite) {
  TempDir dir;
  // Page 1 A4, page 2 a width with a half point; ten pages give two digits.
  std::vector<testing::TestPage> pages(10, {595, 842});
  pages[1] = {612.5, 100};
  testing::write_test_pdf(dir / "report.pdf", pages);
  std::vector<double> fractions;
  std::atomic<bool> cancel{false};
  ToImagesItem item{engine_dir(), (dir / "report.pdf").string(), dir.path(), "report", 150,
                    PdfImageFormat::Png, 10};
  auto done = run_to_images(item, [&](double f) { fractions.push_back(f); }, cancel);
  ASSERT_TRUE(done) << done.error();
  // Reported in page order, one page at a time, whatever order the encodings finish in.
  ASSERT_EQ(fractions.size(), 10u);
  for (size_t k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(fractions[k], (k + 1) / 10.0);
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "report - %02d.png", i);
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  auto first = testing::decode_whole(open_png_file(dir / "report - 01.png"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->width, 1240u);
  EXPECT_EQ(first->height, 1754u);
  // The blue square sits 10 pt from the lower left corner; the rest is opaque white.
  EXPECT_EQ(pixel(*first, 60, 1754 - 60), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*first, 1000, 100), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  auto header = testing::identify(dir / "report - 01.png");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->type, "srgba");
  auto second = testing::decode_whole(open_png_file(dir / "report - 02.png"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width, 1276u);  // 612.5 × 150 / 72 = 1276.04
}

TEST(RunToImages, JpegAt72DpiHasThreeChannels) {
  TempDir dir;
  testing::write_test_pdf(dir / "a.pdf", {{612.5, 792}});
  std::atomic<bool> cancel{false};
  ToImagesItem item{engine_dir(), (dir / "a.pdf").string(), dir.path(), "a", 72,
                    PdfImageFormat::Jpg, 1};
  ASSERT_TRUE(run_to_images(item, [](double) {}, cancel));
  auto header = testing::identify(dir / "a - 1.jpg");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 613);
  EXPECT_EQ(header->height, 792);
  EXPECT_EQ(header->type, "srgb");
  auto decoded = testing::decode_whole(open_jpeg_file(dir / "a - 1.jpg"));
  ASSERT_TRUE(decoded);
  const auto white = pixel(*decoded, 400, 100);
  EXPECT_GT(white[0], 250);
  EXPECT_GT(white[2], 250);
}

TEST(RunToImages, StopsAtAnExistingPageFileAndOnCancel) {
  TempDir dir;
  testing::write_letter_pdf(dir / "r.pdf", 12);
  testing::write_file(dir / "r - 05.png", "mine");
  std::atomic<bool> cancel{false};
  ToImagesItem item{engine_dir(), (dir / "r.pdf").string(), dir.path(), "r", 72,
                    PdfImageFormat::Png, 12};
  EXPECT_EQ(run_to_images(item, [](double) {}, cancel).error(),
            "r - 05.png already exists in the output folder.");
  EXPECT_TRUE(fs::exists(dir / "r - 04.png"));
  EXPECT_EQ(testing::read_file(dir / "r - 05.png"), "mine");

  // Cancelled while page 2 is written: page 2 is finished, page 3 never starts.
  TempDir other;
  item.folder = other.path();
  int reports = 0;
  auto cancelled = run_to_images(item, [&](double) { if (++reports == 2) cancel = true; }, cancel);
  EXPECT_EQ(cancelled.error(), "cancelled");
  EXPECT_TRUE(fs::exists(other / "r - 02.png"));
  EXPECT_FALSE(fs::exists(other / "r - 03.png"));
}

// A page whose bitmap would pass the budget is refused before anything is allocated, naming the
// page; the pages before it are written. An empty document writes nothing.
TEST(RunToImages, OversizedPageAndEmptyDocument) {
  struct Case {
    const char* name;
    std::vector<testing::TestPage> pages;
    uint32_t dpi;
    const char* error;  // null: success
    int files;          // page files written
  };
  const Case cases[] = {
      {"square", {{5500, 5500}}, 300,
       "Page 1 is too large to render at 300 dpi. Choose a lower resolution.", 0},
      {"second", {{612, 792}, {14400, 14400}}, 72,
       "Page 2 is too large to render at 72 dpi. Choose a lower resolution.", 1},
      // One pixel row past the budget's 16,384 × 10,240 pixels at 72 dpi.
      {"edge", {{16384, 10241}}, 72,
       "Page 1 is too large to render at 72 dpi. Choose a lower resolution.", 0},
      {"none", {}, 300, nullptr, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing::write_test_pdf(dir / "in.pdf", c.pages);
    std::atomic<bool> cancel{false};
    ToImagesItem item{engine_dir(), (dir / "in.pdf").string(), dir.path(), "in", c.dpi,
                      PdfImageFormat::Png, static_cast<uint32_t>(c.pages.size())};
    auto done = run_to_images(item, [](double) {}, cancel);
    if (c.error)
      EXPECT_EQ(done.error(), c.error) << c.name;
    else
      EXPECT_TRUE(done) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              1 + c.files)
        << c.name;
  }
}

TEST(BitmapBudget, ExactBoundary) {
  struct Case {
    uint64_t width, height;
    bool fits;
  };
  const Case cases[] = {
      {9933, 14043, true},   // A0 at 300 dpi
      {16384, 10240, true},  // exactly 640 MiB
      {16385, 10240, false},
      {16384, 10241, false},
      {22917, 22917, false},  // 5,500 points at 300 dpi
      {uint64_t{INT32_MAX}, uint64_t{INT32_MAX}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bitmap_fits(c.width, c.height), c.fits) << c.width << " x " << c.height;
}

// The names were chosen for the page count start_pdf found: a file that no longer has it, or
// that claims pages it does not hold, fails before anything is written.
TEST(RunToImages, RefusesAFileThatIsNotWhatWasPlanned) {
  TempDir dir;
  testing::write_letter_pdf(dir / "two.pdf", 2);
  // 1,048,574 pages claimed by a file of a few hundred bytes with one page.
  testing::write_raw_pdf(dir / "claims.pdf",
                         {"<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1048574 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
  ASSERT_LT(fs::file_size(dir / "claims.pdf"), 500u);
  struct Case {
    const char* input;
    uint32_t planned;
    const char* message;
  } cases[] = {
      {"two.pdf", 3, "two.pdf: the file changed after the job was added (it has 2 pages, not 3 "
                     "pages)."},
      {"two.pdf", 1, "two.pdf: the file changed after the job was added (it has 2 pages, not 1 "
                     "page)."},
      {"claims.pdf", 1048574,
       "claims.pdf: the file is damaged: it lists 1048574 pages but page 1048574 can't be read."},
  };
  std::atomic<bool> cancel{false};
  for (const auto& c : cases) {
    TempDir out;
    ToImagesItem item{engine_dir(), (dir / c.input).string(), out.path(), "p", 72,
                      PdfImageFormat::Png, c.planned};
    auto run = run_to_images(item, [](double) {}, cancel);
    ASSERT_FALSE(run) << c.input;
    EXPECT_EQ(run.error(), c.message);
    EXPECT_TRUE(fs::is_empty(out.path())) << c.input;
  }
}

// A full disk while page images are written is told as such, not as the encoder's "stream
// error", and leaves nothing behind.
TEST(RunToImages, AFullDiskKeepsTheSystemsReason) {
  TempDir dir;
  // Random pixels on the page: no encoder makes a page of them fit into 16 KiB.
  RgbaImage noise = solid(256, 256, 0, 0, 0);
  std::mt19937 random(7);
  for (auto& byte : noise.pixels) byte = static_cast<uint8_t>(random());
  ASSERT_TRUE(testing::save_png(view_of(noise), dir / "noise.png"));
  std::atomic<bool> cancel{false};
  FromImagesItem made{engine_dir(), {(dir / "noise.png").string()}, dir / "noise.pdf",
                      PdfPageSize::Fit};
  ASSERT_TRUE(run_from_images(made, [](double) {}, cancel));

  const fs::path small = dir / "small";
  fs::create_directory(small);
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=16k tmpfs '" + small.string() + "'").c_str()), 0)
      << "a small tmpfs is needed (root may mount one)";
  struct Unmount {
    fs::path at;
    ~Unmount() { EXPECT_EQ(std::system(("umount '" + at.string() + "'").c_str()), 0); }
  } unmount{small};
  for (PdfImageFormat format : {PdfImageFormat::Png, PdfImageFormat::Jpg}) {
    ToImagesItem item{engine_dir(), (dir / "noise.pdf").string(), small, "noise", 150, format, 1};
    auto run = run_to_images(item, [](double) {}, cancel);
    ASSERT_FALSE(run) << image_format_text(format);
    EXPECT_EQ(run.error(), "Couldn't save the image: No space left on device (os error 28)")
        << image_format_text(format);
    EXPECT_TRUE(fs::is_empty(small)) << image_format_text(format);
  }
}

TEST(PlaceImage, FitA4AndLetter) {
  struct Case {
    PdfPageSize size;
    float w, h;
    PagePlacement expected;
  };
  const Case cases[] = {
      {PdfPageSize::Fit, 600, 450, {600, 450, 600, 450, 0, 0}},
      {PdfPageSize::A4, 3000, 2250, {842, 595, 697.3333f, 523, 72.33333f, 36}},
      {PdfPageSize::Letter, 225, 225, {612, 792, 225, 225, 193.5f, 283.5f}},
      {PdfPageSize::A4, 300, 300, {595, 842, 300, 300, 147.5f, 271}},
      {PdfPageSize::Letter, 2000, 100, {792, 612, 720, 36, 36, 288}},
  };
  for (const Case& c : cases) {
    const PagePlacement p = place_image(c.size, c.w, c.h);
    EXPECT_FLOAT_EQ(p.page_width, c.expected.page_width);
    EXPECT_FLOAT_EQ(p.page_height, c.expected.page_height);
    EXPECT_NEAR(p.drawn_width, c.expected.drawn_width, 0.01);
    EXPECT_NEAR(p.drawn_height, c.expected.drawn_height, 0.01);
    EXPECT_NEAR(p.x, c.expected.x, 0.01);
    EXPECT_NEAR(p.y, c.expected.y, 0.01);
  }
}

// A job whose largest picture cannot fit in the memory there is gets refused before anything is
// decoded, not ended by the system half-way with its row running.
TEST(RunFromImages, RefusedBeforeDecodingWhenItCannotFit) {
  TempDir dir;
  ASSERT_TRUE(testing::save_png(view_of(solid(10, 20, 255, 0, 0)), dir / "a.png"));
  ASSERT_TRUE(testing::save_jpeg(view_of(solid(30, 40, 0, 255, 0)), dir / "b.jpg", 90));
  testing::write_file(dir / "c.png", "not an image");
  // The larger first: with exactly the estimate, the smaller one then fits beside it.
  const std::vector<std::string> inputs = {(dir / "b.jpg").string(), (dir / "a.png").string()};
  // The engine's 64 MiB and the largest picture going in: its bitmap, four bytes a pixel, and
  // five more as the engine copies it.
  const uint64_t expected = (uint64_t{64} << 20) + (4 + 5) * 1200;
  EXPECT_EQ(images_memory_estimate(inputs), expected);
  auto with_unreadable = inputs;
  with_unreadable.push_back((dir / "c.png").string());
  EXPECT_EQ(images_memory_estimate(with_unreadable), expected);  // it fails in its turn

  const struct {
    uint64_t available;
    bool refused;
  } cases[] = {{expected - 1, true}, {expected, false}};
  for (const auto& c : cases) {
    TempDir out;
    FromImagesItem item{engine_dir(), inputs, out / "out.pdf", PdfPageSize::Fit};
    item.memory_available = [a = c.available] { return a; };
    std::atomic<bool> cancel{false};
    auto done = run_from_images(item, [](double) {}, cancel);
    EXPECT_EQ(!done, c.refused) << c.available;
    if (c.refused) {
      EXPECT_EQ(done.error(), images_memory_message(2, expected, expected - 1));
      EXPECT_TRUE(fs::is_empty(out.path()));
    }
  }
  EXPECT_EQ(images_memory_message(100, uint64_t{5} << 30, uint64_t{5} << 29),
            "100 images need about 5.0 GB of memory to become one PDF, and 2.5 GB is available. "
            "Put fewer images into each PDF.");
  EXPECT_EQ(images_memory_message(1, (300 << 20) - 1, 200 << 20),
            "1 image needs about 300 MB of memory to become one PDF, and 200 MB is available. "
            "Put fewer images into each PDF.");
}

TEST(RunFromImages, PagesFromPngAndJpeg) {
  TempDir dir;
  ASSERT_TRUE(testing::save_png(view_of(solid(800, 600, 255, 0, 0)), dir / "wide.png"));
  ASSERT_TRUE(testing::save_jpeg(view_of(solid(300, 400, 0, 255, 0)), dir / "PHOTO.JPG", 90));
  std::vector<double> fractions;
  std::atomic<bool> cancel{false};
  FromImagesItem item{engine_dir(), {(dir / "wide.png").string(), (dir / "PHOTO.JPG").string()},
                      dir / "out.pdf", PdfPageSize::Fit};
  auto done = run_from_images(item, [&](double f) { fractions.push_back(f); }, cancel);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(fractions, (std::vector<double>{0.5, 1.0}));
  EXPECT_TRUE(testing::qpdf_check(dir / "out.pdf"));
  auto info = testing::pdfinfo(dir / "out.pdf");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.7");
  ASSERT_EQ(info->pages, 2);
  EXPECT_NEAR(info->sizes[0].first, 600, 0.01);
  EXPECT_NEAR(info->sizes[0].second, 450, 0.01);
  EXPECT_NEAR(info->sizes[1].first, 225, 0.01);
  EXPECT_NEAR(info->sizes[1].second, 300, 0.01);

  // The picture fills the page: rendered back, the middle of page 1 is red.
  ToImagesItem back{engine_dir(), (dir / "out.pdf").string(), dir.path(), "back", 72,
                    PdfImageFormat::Png, 2};
  ASSERT_TRUE(run_to_images(back, [](double) {}, cancel));
  auto page = testing::decode_whole(open_png_file(dir / "back - 1.png"));
  ASSERT_TRUE(page);
  EXPECT_EQ(pixel(*page, 300, 225), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*page, 2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));

  FromImagesItem a4{engine_dir(), {(dir / "wide.png").string()}, dir / "a4.pdf", PdfPageSize::A4};
  ASSERT_TRUE(run_from_images(a4, [](double) {}, cancel));
  auto a4_info = testing::pdfinfo(dir / "a4.pdf");
  ASSERT_TRUE(a4_info);
  EXPECT_NEAR(a4_info->sizes[0].first, 842, 0.01);
  EXPECT_NEAR(a4_info->sizes[0].second, 595, 0.01);
}

TEST(RunFromImages, UnreadableImagesAndCancellation) {
  TempDir dir;
  ASSERT_TRUE(testing::save_jpeg(view_of(solid(8, 8, 0, 0, 0)), dir / "photo.png", 75));
  ASSERT_TRUE(testing::save_png(view_of(solid(8, 8, 0, 0, 0)), dir / "ok.png"));
  testing::write_file(dir / "text.png", "not an image");
  testing::write_file(dir / "short.jpg", "\xff\xd8\xff");
  // A whole header, then the picture's data cut off half way.
  RgbaImage noise = solid(64, 64, 0, 0, 0);
  for (size_t i = 0; i < noise.pixels.size(); ++i)
    noise.pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  ASSERT_TRUE(testing::save_jpeg(view_of(noise), dir / "whole.jpg", 75));
  const std::string whole = testing::read_file(dir / "whole.jpg");
  const size_t data_start = whole.find("\xff\xda");
  ASSERT_NE(data_start, std::string::npos);
  testing::write_file(dir / "cut.jpg", whole.substr(0, (data_start + whole.size()) / 2));
  ASSERT_TRUE(testing::decode_whole(open_jpeg_file(dir / "whole.jpg")));
  // 12,000 × 12,000 RGBA is 576,000,000 bytes: past the budget before anything is decoded.
  write_png_claiming(dir / "huge.png", 12000, 12000);
  write_jpeg_claiming(dir / "huge.jpg", 60000, 60000);
  std::atomic<bool> cancel{false};
  for (const char* name :
       {"photo.png", "text.png", "short.jpg", "cut.jpg", "huge.png", "huge.jpg", "missing.png"}) {
    FromImagesItem item{engine_dir(), {(dir / "ok.png").string(), (dir / name).string()},
                        dir / "out.pdf", PdfPageSize::Fit};
    EXPECT_EQ(run_from_images(item, [](double) {}, cancel).error(),
              std::string(name) + ": this image can't be read.");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  }
  cancel = true;
  FromImagesItem item{engine_dir(), {(dir / "ok.png").string()}, dir / "out.pdf",
                      PdfPageSize::Fit};
  EXPECT_EQ(run_from_images(item, [](double) {}, cancel).error(), "cancelled");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// Past the held pixel budget the document built so far is written to a temporary and read back
// from it before the next picture goes in. The output is the same document: pages, sizes and
// pixels as when everything stays in memory. Whether it ends done, failed or cancelled, no
// temporary is left.
TEST(RunFromImages, WrittenOutPastTheHeldBudget) {
  TempDir dir;
  ASSERT_TRUE(testing::save_png(view_of(solid(80, 60, 255, 0, 0)), dir / "red.png"));
  ASSERT_TRUE(testing::save_jpeg(view_of(solid(30, 40, 0, 255, 0)), dir / "green.jpg", 95));
  RgbaImage blue = solid(50, 50, 0, 0, 255);
  for (size_t i = 3; i < blue.pixels.size() / 2; i += 4) blue.pixels[i] = 0;  // clear top half
  ASSERT_TRUE(testing::save_png(view_of(blue), dir / "blue.png"));
  testing::write_file(dir / "broken.png", "not an image");
  const std::vector<std::string> inputs = {(dir / "red.png").string(),
                                           (dir / "green.jpg").string(),
                                           (dir / "blue.png").string()};
  std::atomic<bool> cancel{false};
  auto names_in = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    return names;
  };

  // The pages rendered back at 72 dpi.
  auto pages_of = [&](const fs::path& pdf, const std::string& name) {
    std::vector<RgbaImage> pages;
    ToImagesItem back{engine_dir(), pdf.string(), dir.path(), name, 72, PdfImageFormat::Png, 3};
    if (!run_to_images(back, [](double) {}, cancel)) return pages;
    for (int k = 1; k <= 3; ++k) {
      auto page =
          testing::decode_whole(open_png_file(dir / (name + " - " + std::to_string(k) + ".png")));
      if (page) pages.push_back(std::move(*page));
    }
    return pages;
  };
  std::vector<RgbaImage> expected;
  for (uint64_t budget : {uint64_t{1} << 40, uint64_t{1}, uint64_t{80 * 60 * 4 + 30 * 40 * 4}}) {
    const std::string label = "budget " + std::to_string(budget);
    const fs::path out = dir / ("out-" + std::to_string(budget));
    fs::create_directory(out);
    FromImagesItem item{engine_dir(), inputs, out / "all.pdf", PdfPageSize::Fit};
    item.held_pixel_budget = budget;
    std::vector<double> fractions;
    auto done = run_from_images(item, [&](double f) { fractions.push_back(f); }, cancel);
    ASSERT_TRUE(done) << label << ": " << done.error();
    EXPECT_EQ(fractions, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0})) << label;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"all.pdf"})) << label;
    EXPECT_TRUE(testing::qpdf_check(out / "all.pdf")) << label;
    auto info = testing::pdfinfo(out / "all.pdf");
    ASSERT_TRUE(info) << label;
    EXPECT_EQ(info->version, "1.7") << label;
    ASSERT_EQ(info->pages, 3) << label;
    EXPECT_EQ(info->sizes, (std::vector<std::pair<double, double>>{{60, 45}, {22.5, 30},
                                                                     {37.5, 37.5}}))
        << label;
    auto pages = pages_of(out / "all.pdf", "back-" + std::to_string(budget));
    ASSERT_EQ(pages.size(), 3u) << label;
    if (expected.empty()) {
      expected = std::move(pages);
      EXPECT_EQ(pixel(expected[0], 30, 22), (std::array<uint8_t, 4>{255, 0, 0, 255}));
      EXPECT_EQ(pixel(expected[2], 18, 30), (std::array<uint8_t, 4>{0, 0, 255, 255}));
      EXPECT_EQ(pixel(expected[2], 18, 5), (std::array<uint8_t, 4>{255, 255, 255, 255}));
      continue;
    }
    for (size_t k = 0; k < 3; ++k)
      EXPECT_TRUE(pages[k].pixels == expected[k].pixels) << label << ", page " << k + 1;
  }

  // A failure after the first write-out, and a cancel after it: nothing is left in the folder.
  const fs::path failed = dir / "failed";
  fs::create_directory(failed);
  FromImagesItem broken{engine_dir(), inputs, failed / "all.pdf", PdfPageSize::Fit};
  broken.inputs.push_back((dir / "broken.png").string());
  broken.held_pixel_budget = 1;
  EXPECT_EQ(run_from_images(broken, [](double) {}, cancel).error(),
            "broken.png: this image can't be read.");
  EXPECT_TRUE(fs::is_empty(failed));
  FromImagesItem stopped{engine_dir(), inputs, failed / "all.pdf", PdfPageSize::Fit};
  stopped.held_pixel_budget = 1;
  std::atomic<bool> stop{false};
  EXPECT_EQ(run_from_images(stopped, [&](double f) { stop = f > 0.5; }, stop).error(),
            "cancelled");
  EXPECT_TRUE(fs::is_empty(failed));
}

TEST(DecodeBudget, ExactBoundary) {
  TempDir dir;
  write_png_claiming(dir / "edge.png", 1024, 1024);  // 4 MiB of pixels
  // With the rows the decoder works on: two scanlines of 4,096 bytes and a filter byte, and a
  // row of the output.
  constexpr size_t kPngBudget = 4 * 1024 * 1024 + 2 * 4097 + 4096;
  EXPECT_EQ(testing::decode_whole(open_png_file(dir / "edge.png", kPngBudget - 1)).error(),
            "the image is too large");
  // At exactly the budget the header passes; the data (one pixel's worth) then fails to decode.
  auto png_at_budget = testing::decode_whole(open_png_file(dir / "edge.png", kPngBudget));
  EXPECT_TRUE(png_at_budget || png_at_budget.error() != "the image is too large");
  // A JPEG's pixels and the rows libjpeg works on share the budget (at 4:2:0, luma 20 rows of
  // 1,024 samples, each chroma 10 of 512, and two upsampled rows of 1,032 a component); its
  // compressed bytes, read as it is decoded, are never held whole.
  write_jpeg_claiming(dir / "edge.jpg", 1024, 1024);
  constexpr size_t kJpegBudget = 4 * 1024 * 1024 + 20 * 1024 + 2 * 10 * 512 + 3 * 2 * 1032;
  EXPECT_EQ(testing::decode_whole(open_jpeg_file(dir / "edge.jpg", kJpegBudget - 1)).error(),
            "the image is too large");
  auto at_budget = testing::decode_whole(open_jpeg_file(dir / "edge.jpg", kJpegBudget));
  EXPECT_TRUE(at_budget || at_budget.error() != "the image is too large");
}

}  // namespace
}  // namespace tarvolin

namespace tarvolin {
namespace {

// Every PNG colour type and depth, and grey JPEGs, decode to 8-bit RGBA.
TEST(DecodeImages, ColourTypesBecomeRgba) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> magick;  // arguments that make the file
    std::array<uint8_t, 4> pixel;
  };
  const Case cases[] = {
      {"grey16.png", {"-size", "2x2", "xc:#808080", "-depth", "16", "-type", "Grayscale"},
       {128, 128, 128, 255}},
      {"grey-alpha.png", {"-size", "2x2", "xc:#FFFFFF80", "-type", "GrayscaleAlpha"},
       {255, 255, 255, 128}},
      {"palette.png", {"-size", "2x2", "xc:#FF0000", "-type", "Palette"}, {255, 0, 0, 255}},
      {"rgb48.png", {"-size", "2x2", "xc:#00FF00", "-depth", "16", "-type", "TrueColor"},
       {0, 255, 0, 255}},
      {"grey.jpg", {"-size", "2x2", "xc:#FFFFFF", "-type", "Grayscale"}, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.magick;
    args.push_back((dir / c.name).string());
    ASSERT_TRUE(testing::run_tool("convert", args)) << c.name;
    const fs::path path = dir / c.name;
    auto image = testing::decode_whole(path.extension() == ".png" ? open_png_file(path)
                                                                   : open_jpeg_file(path));
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->pixels.size(), 16u) << c.name;
    const auto got = pixel(*image, 1, 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.pixel[k], 1) << c.name << " channel " << k;
  }
}

}  // namespace
}  // namespace tarvolin

namespace tarvolin {
namespace {

// The value of a form field without an appearance stream is drawn only by the form filler.
TEST(RunToImages, FormFieldValuesAreDrawn) {
  TempDir dir;
  testing::write_form_pdf(dir / "form.pdf");
  std::atomic<bool> cancel{false};
  ToImagesItem item{engine_dir(), (dir / "form.pdf").string(), dir.path(), "form", 72,
                    PdfImageFormat::Png, 1};
  ASSERT_TRUE(run_to_images(item, [](double) {}, cancel));
  auto page = testing::decode_whole(open_png_file(dir / "form - 1.png"));
  ASSERT_TRUE(page) << page.error();
  // Field rectangle: x 50..500, y 600..700 points from the bottom, so rows 92..192 from the top.
  int red = 0;
  for (uint32_t y = 92; y < 192; ++y)
    for (uint32_t x = 50; x < 500; ++x) {
      const auto p = pixel(*page, x, y);
      if (p[0] > 200 && p[1] < 80 && p[2] < 80) ++red;
    }
  EXPECT_GT(red, 200) << "the field's value was not drawn";
}

}  // namespace
}  // namespace tarvolin

namespace tarvolin {
namespace {

// A PNG chunk of `type` holding `data`, with its checksum.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>(data.size() >> (24 - 8 * i));
  chunk += type + data;
  const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data()) + 4;
  const uint32_t crc = crc32(bytes, chunk.size() - 4);
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>(crc >> (24 - 8 * i));
  return chunk;
}

// Chunks that only describe the picture are passed over whatever their size: past what the
// decoder would keep of them, before or after the pixels, the picture reads as without them,
// from a file and from memory. One cut inside such a chunk is still refused.
TEST(DecodeImages, ChunksThatOnlyDescribeThePictureArePassedOver) {
  TempDir dir;
  RgbaImage picture = solid(3, 2, 10, 200, 30);
  picture.pixels[4] = 250;  // the second pixel red, so rows and columns are told apart
  auto encoded = encode_png(view_of(picture));
  ASSERT_TRUE(encoded);
  const std::string plain(encoded->begin(), encoded->end());
  constexpr size_t kAfterHeader = 8 + 25;  // signature, then the header chunk
  const size_t before_end = plain.size() - 12;  // the end chunk
  const std::string big(kPngChunkCache + 1, 'x');
  const std::string text = "Comment" + std::string(1, '\0') + big;
  struct Case {
    const char* name;
    std::string file;
  };
  auto with = [&](size_t at, const std::string& chunk) {
    return plain.substr(0, at) + chunk + plain.substr(at);
  };
  const Case cases[] = {
      {"text", with(kAfterHeader, png_chunk("tEXt", text))},
      {"compressed text", with(kAfterHeader, png_chunk("zTXt", text))},
      {"international text", with(kAfterHeader, png_chunk("iTXt", big))},
      {"colour profile", with(kAfterHeader, png_chunk("iCCP", big))},
      {"Exif", with(kAfterHeader, png_chunk("eXIf", big))},
      {"suggested palette", with(kAfterHeader, png_chunk("sPLT", big))},
      {"text after the pixels", with(before_end, png_chunk("tEXt", text))},
      {"an empty text", with(kAfterHeader, png_chunk("tEXt", ""))},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / "described.png";
    testing::write_file(path, c.file);
    auto from_file = testing::decode_whole(open_png_file(path));
    ASSERT_TRUE(from_file) << c.name << ": " << from_file.error();
    EXPECT_EQ(from_file->pixels, picture.pixels) << c.name;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.file.data());
    auto from_memory = testing::decode_whole(open_png_bytes(bytes, c.file.size()));
    ASSERT_TRUE(from_memory) << c.name << ": " << from_memory.error();
    EXPECT_EQ(from_memory->pixels, picture.pixels) << c.name;
  }
  const std::string cut = cases[0].file.substr(0, kAfterHeader + 1000);
  testing::write_file(dir / "cut.png", cut);
  EXPECT_FALSE(testing::decode_whole(open_png_file(dir / "cut.png")));
}

}  // namespace
}  // namespace tarvolin
