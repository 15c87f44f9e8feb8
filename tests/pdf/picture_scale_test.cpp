/*
 * Tests the sizing, resampling and format conversion applied to pictures, plus the bold and italic
 * font rules. The expected values are computed by hand and compared with the layout functions.
 */
#include "pdf/layout/picture_scale.h"

#include <limits>

#include <gtest/gtest.h>

#include "pdf/layout/layout_reader.h"

namespace tarvolin {
namespace {

// The target width is three pixels per point, kept within 300 to 1600, and truncated rather than
// rounded: 333.4 pt gives 1000 and 533.33 pt gives 1599. Negative widths and NaN give 300, and
// 1e20 gives 1600.
TEST(PictureTargetWidth, ThreePixelsPerPointWithinBounds) {
  const std::pair<float, uint32_t> cases[] = {
      {200, 600}, {50, 300}, {700, 1600}, {-10, 300}, {std::numeric_limits<float>::quiet_NaN(), 300},
      {1e20f, 1600}, {333.4f, 1000}, {533.33f, 1599}};
  for (auto [width, want] : cases) EXPECT_EQ(picture_target_width(width), want) << width;
}

// Width is capped at the target and height scales in proportion, rounded: 3000×2000 at 1600 gives
// 1066.67, which becomes 1067. Height is also capped at 8 × target, so 400×10000 at 300 becomes
// 96×2400. A height is never below 1.
TEST(PictureStoredSize, ShrinksOnlyWiderPictures) {
  struct Case {
    uint32_t w, h, target, want_w, want_h;
  };
  const Case cases[] = {
      {2000, 1000, 600, 600, 300},
      {500, 250, 600, 500, 250},   // never enlarged
      {3000, 2000, 1600, 1600, 1067},
      {400, 10000, 300, 96, 2400},  // the 8 × target height bound
      {5000, 1, 300, 300, 1},       // at least one pixel
      {600, 7, 600, 600, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_stored_size(c.w, c.h, c.target), std::make_pair(c.want_w, c.want_h))
        << c.w << "x" << c.h;
  }
}

TEST(ScaleTriangle, AveragesAndKeepsFlatColour) {
  Pixels flat{8, 4, std::vector<uint8_t>(8 * 4 * 4, 0)};
  for (std::size_t i = 0; i < flat.rgba.size(); i += 4) {
    flat.rgba[i] = 200;
    flat.rgba[i + 1] = 100;
    flat.rgba[i + 2] = 50;
    flat.rgba[i + 3] = 255;
  }
  // Halving a flat 8×4 picture must reproduce the colour exactly; alpha is not checked.
  Pixels half = scale_triangle(flat, 4, 2);
  ASSERT_EQ(half.rgba.size(), 4u * 2 * 4);
  for (std::size_t i = 0; i < half.rgba.size(); i += 4) {
    EXPECT_EQ(half.rgba[i], 200);
    EXPECT_EQ(half.rgba[i + 1], 100);
    EXPECT_EQ(half.rgba[i + 2], 50);
  }

  // Alternating black and white columns average to grey.
  Pixels stripes{8, 1, std::vector<uint8_t>(8 * 4, 255)};
  // Only the red byte of even columns becomes 0; green and blue stay 255, and only red is checked,
  // within 20 of 128.
  for (uint32_t x = 0; x < 8; x += 2) stripes.rgba[x * 4] = 0;
  Pixels grey = scale_triangle(stripes, 2, 1);
  EXPECT_NEAR(grey.rgba[0], 128, 20);
  EXPECT_NEAR(grey.rgba[4], 128, 20);
}

TEST(ToRgba, EngineBitmapFormats) {
  struct Case {
    int bpp;
    bool bgr, alpha;
    std::vector<uint8_t> pixel;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> stored;  // what the PNG holds: grey stays grey, colour loses alpha
  };
  const Case cases[] = {
      {1, true, false, {77}, {77, 77, 77, 255}, {77}},
      {3, true, false, {10, 20, 30}, {30, 20, 10, 255}, {30, 20, 10}},     // blue-green-red
      {4, true, false, {10, 20, 30, 0}, {30, 20, 10, 255}, {30, 20, 10}},  // fourth byte dropped
      {4, false, true, {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30}},  // our own RGBA
  };
  for (const Case& c : cases) {
    // Two pixels in a row with padding after them: the stride is honoured.
    std::vector<uint8_t> row = c.pixel;
    row.insert(row.end(), c.pixel.begin(), c.pixel.end());
    row.resize(row.size() + 3, 0xEE);
    // The stride is the whole row, including the three 0xEE padding bytes after the two pixels.
    const PixelView view{row.data(), 2, 1, row.size(), c.bpp, c.bgr, c.alpha};
    Pixels out = to_rgba(view);
    EXPECT_EQ(std::vector<uint8_t>(out.rgba.begin(), out.rgba.begin() + 4), c.rgba) << c.bpp;
    // Averaging two identical pixels into one must give the same RGBA as to_rgba.
    Pixels one = scale_triangle(view, 1, 1);
    EXPECT_EQ(one.rgba, c.rgba) << c.bpp;
    // Grey sources keep one channel and colour sources three; the bytes compared are the second
    // pixel's.
    const std::vector<uint8_t> stored = opaque_channels(out, c.bpp == 1 ? 1 : 3);
    ASSERT_EQ(stored.size(), 2 * c.stored.size()) << c.bpp;
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + static_cast<long>(c.stored.size()), stored.end()),
              c.stored)
        << c.bpp;
  }
}

TEST(FontRules, BoldAndItalic) {
  struct Case {
    int flags, weight;
    const char* name;
    bool bold, italic;
  };
  // Flag 262144 alone makes a font bold and 64 alone makes it italic. A weight above 600 means
  // bold, but -1 does not. A name containing "bold" or "black" means bold, and "italic" or
  // "oblique" means italic.
  const Case cases[] = {
      {0, 400, "helvetica", false, false},
      {262144, 400, "", true, false},
      {0, 600, "", false, false},
      {0, 601, "", true, false},
      {0, 700, "", true, false},
      {0, -1, "", false, false},
      {0, -5, "", true, false},  // negative weights other than -1 are huge unsigned
      {0, 400, "helvetica-bold", true, false},
      {0, 400, "arial black", true, false},
      {64, 400, "", false, true},
      {0, 400, "times-italic", false, true},
      {0, 400, "helvetica-boldoblique", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bold_font(c.flags, c.weight, c.name), c.bold) << c.name << c.weight;
    EXPECT_EQ(is_italic_font(c.flags, c.name), c.italic) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin
