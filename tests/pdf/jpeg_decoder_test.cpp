// JPEGs as cameras, scanners and print tools write them, turned into PDF pages by the real
// PDFium and rendered back: the placed picture's colour is what the file shows, and a file cut
// short is refused whatever warnings come before the cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <jpeglib.h>

#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/jpeg_helpers.h"
#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
namespace fs = std::filesystem;

using testing::JpegKind;
using testing::make_jpeg;

auto flat(std::vector<JSAMPLE> components) {
  return [components](int, int, JSAMPLE* px) {
    std::copy(components.begin(), components.end(), px);
  };
}
// Noise, so that the entropy-coded data is long enough to cut.
void noise(int x, int y, JSAMPLE* px) {
  for (int c = 0; c < 3; ++c)
    px[c] = static_cast<JSAMPLE>((x * 2654435761u + y * 40503u + c * 977u) >> 7);
}

// Bytes that belong to no segment, just before the first quantisation table: a warning while
// the header is read, and nothing of the picture lost.
std::string with_stray_bytes(std::string jpeg) {
  const size_t dqt = jpeg.find("\xff\xdb");
  return jpeg.insert(dqt, std::string("\x00\x00\x00", 3));
}
// The file up to the start of its `n`th scan after the first (a cut between scans).
std::string cut_before_scan(const std::string& jpeg, int n) {
  size_t at = jpeg.find("\xff\xda");
  for (int i = 0; i < n; ++i) at = jpeg.find("\xff\xda", at + 2);
  return jpeg.substr(0, at);
}
// The file cut in the middle of its entropy-coded data.
std::string cut_in_data(const std::string& jpeg) {
  const size_t scan = jpeg.find("\xff\xda");
  return jpeg.substr(0, scan + (jpeg.size() - scan) / 3);
}

// The colour at the middle of the single page the image becomes, rendered back by PDFium.
std::optional<std::array<int, 3>> placed_colour(const fs::path& image, std::string& error) {
  TempDir dir;
  std::atomic<bool> cancel{false};
  FromImagesItem item{engine_dir(), {image.string()}, dir / "out.pdf", PdfPageSize::Fit};
  if (auto made = run_from_images(item, [](double) {}, cancel); !made) {
    error = made.error();
    return std::nullopt;
  }
  ToImagesItem back{engine_dir(), (dir / "out.pdf").string(), dir.path(), "back", 72,
                    PdfImageFormat::Png, 1};
  if (auto rendered = run_to_images(back, [](double) {}, cancel); !rendered) {
    error = rendered.error();
    return std::nullopt;
  }
  auto page = testing::decode_whole(open_png_file(dir / "back - 1.png"));
  if (!page) {
    error = page.error();
    return std::nullopt;
  }
  const size_t at = (size_t{page->height / 2} * page->width + page->width / 2) * 4;
  return std::array<int, 3>{page->pixels[at], page->pixels[at + 1], page->pixels[at + 2]};
}

TEST(JpegDecoder, ColourSpacesAndWarningsThroughTheEngine) {
  TempDir dir;
  // Red in inks: no cyan, full magenta and yellow, no black; inverted in Adobe's files.
  const JpegKind adobe_cmyk{JCS_CMYK, JCS_CMYK, true, false};
  const JpegKind plain_cmyk{JCS_CMYK, JCS_CMYK, false, false};
  const JpegKind adobe_ycck{JCS_CMYK, JCS_YCCK, true, false};
  const JpegKind progressive{JCS_RGB, JCS_YCbCr, true, true};
  const JpegKind baseline{};
  const std::string noisy_progressive = make_jpeg(progressive, noise);
  const std::string noisy_baseline = make_jpeg(baseline, noise);
  ASSERT_TRUE(testing::run_tool("convert", {"-size", "64x64", "xc:#0000FF", "-colorspace", "CMYK",
                                            (dir / "magick-cmyk.jpg").string()}));

  struct Case {
    const char* name;
    std::string bytes;  // empty: the file is already there
    std::optional<std::array<int, 3>> colour;  // nothing: the image is refused
  };
  const Case cases[] = {
      {"adobe-cmyk.jpg", make_jpeg(adobe_cmyk, flat({255, 0, 0, 255})), {{255, 0, 0}}},
      {"plain-cmyk.jpg", make_jpeg(plain_cmyk, flat({0, 255, 255, 0})), {{255, 0, 0}}},
      {"adobe-ycck.jpg", make_jpeg(adobe_ycck, flat({0, 255, 0, 255})), {{0, 255, 0}}},
      // ImageMagick's CMYK files are YCCK with inverted inks.
      {"magick-cmyk.jpg", "", {{0, 0, 255}}},
      {"progressive.jpg", make_jpeg(progressive, flat({0, 128, 255})), {{0, 128, 255}}},
      {"stray-header.jpg", with_stray_bytes(make_jpeg(baseline, flat({200, 30, 60}))),
       {{200, 30, 60}}},
      {"cut-baseline.jpg", cut_in_data(noisy_baseline), std::nullopt},
      {"cut-progressive.jpg", cut_in_data(noisy_progressive), std::nullopt},
      {"cut-between-scans.jpg", cut_before_scan(noisy_progressive, 2), std::nullopt},
      // A harmless warning first, the cut after it: still cut short.
      {"stray-then-cut.jpg", cut_in_data(with_stray_bytes(noisy_progressive)), std::nullopt},
      {"stray-then-cut-baseline.jpg", cut_in_data(with_stray_bytes(noisy_baseline)),
       std::nullopt},
      // Cut in its data, then given the end marker a whole file ends with: the data still ends
      // before the picture does.
      {"cut-then-end-baseline.jpg", cut_in_data(noisy_baseline) + "\xff\xd9", std::nullopt},
      {"cut-then-end-progressive.jpg", cut_in_data(noisy_progressive) + "\xff\xd9",
       std::nullopt},
  };
  for (const Case& c : cases) {
    if (!c.bytes.empty()) testing::write_file(dir / c.name, c.bytes);
    std::string error;
    const auto colour = placed_colour(dir / c.name, error);
    if (!c.colour) {
      EXPECT_FALSE(colour) << c.name << " was accepted";
      EXPECT_EQ(error, std::string(c.name) + ": this image can't be read.") << c.name;
      continue;
    }
    ASSERT_TRUE(colour) << c.name << ": " << error;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR((*colour)[k], (*c.colour)[k], 6) << c.name << " channel " << k;
  }
}

// A progressive file keeps every block's coefficients until its last scan: they count towards
// the decoding budget with its pixels and the rows libjpeg works on; its compressed bytes, read
// as it is decoded, do not.
TEST(JpegDecoder, ProgressiveBuffersWithinTheBudget) {
  TempDir dir;
  testing::write_file(dir / "p.jpg", make_jpeg({JCS_RGB, JCS_YCbCr, true, true}, noise));
  // 64 × 64 pixels; 8 × 8 blocks of luma and 4 × 4 of each chroma, 128 bytes a block; luma's
  // 20 rows of 64 samples, each chroma's 10 of 32, two upsampled rows of 72 a component.
  const size_t budget = 64 * 64 * 4 + (64 + 16 + 16) * 128 + 20 * 64 + 2 * 10 * 32 + 3 * 2 * 72;
  EXPECT_TRUE(testing::decode_whole(open_jpeg_file(dir / "p.jpg", budget)));
  EXPECT_EQ(testing::decode_whole(open_jpeg_file(dir / "p.jpg", budget - 1)).error(),
            "the image is too large");
}

}  // namespace
}  // namespace tarvolin
