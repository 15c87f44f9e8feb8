// Pages encoded on the encoder's threads come back in the order they went in, whichever finishes
// first, and the pages in flight stay within their bounds.
#include <gtest/gtest.h>

#include "pdf/page_encoder.h"
#include "pdf/pdf_helpers.h"

namespace tarvolin {
namespace {

PagePixels flat_page(uint32_t w, uint32_t h, uint8_t shade) {
  auto buffer = MappedBuffer::allocate(size_t{w} * h * 4);
  EXPECT_TRUE(buffer);
  PagePixels page{w, h, std::move(buffer).value()};
  uint8_t* px = page.buffer.data();
  for (size_t i = 0; i < page.buffer.size(); ++i) px[i] = i % 4 == 3 ? 255 : shade;
  return page;
}

TEST(PageEncoder, FilesComeBackInPageOrder) {
  struct Case {
    PdfImageFormat format;
    unsigned threads;  // 0: encoded as given
  };
  for (const Case c : {Case{PdfImageFormat::Png, 4}, Case{PdfImageFormat::Jpg, 4},
                       Case{PdfImageFormat::Jpg, 0}}) {
    const PdfImageFormat format = c.format;
    PageEncoder encoder(format, c.threads, 6, uint64_t{1} << 30);
    // A large page first: the small ones after it finish earlier on the other threads.
    const uint32_t sides[] = {1500, 16, 24, 32, 40, 48};
    for (size_t k = 0; k < std::size(sides); ++k)
      encoder.give(flat_page(sides[k], sides[k], static_cast<uint8_t>(40 * k)));
    for (size_t k = 0; k < std::size(sides); ++k) {
      auto file = encoder.take(true);
      ASSERT_TRUE(file && *file) << k;
      const std::vector<uint8_t>& bytes = **file;
      auto decoded = format == PdfImageFormat::Png
                         ? testing::decode_whole(open_png_bytes(bytes.data(), bytes.size()))
                         : testing::decode_whole(open_jpeg_bytes(bytes.data(), bytes.size()));
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->width, sides[k]);
      EXPECT_NEAR(decoded->pixels[0], 40 * k, 2) << k;
    }
    EXPECT_TRUE(encoder.empty());
    EXPECT_FALSE(encoder.take(true));
  }
}

// A page is in flight until its file is taken, however far its encoding has got; taking it
// gives its bytes back while the pages behind it are still in flight.
TEST(PageEncoder, PagesInFlightWithinCountAndBytes) {
  struct Case {
    size_t max_pages;
    size_t max_bytes;
    size_t given;  // 8 × 8 pages already in
    size_t next;   // pixel bytes of the page to come
    bool room;
  };
  const size_t page = 8 * 8 * 4;
  const Case cases[] = {
      {2, 1 << 20, 0, page, true},
      {2, 1 << 20, 1, page, true},
      {2, 1 << 20, 2, page, false},      // the count is reached
      {8, 2 * page, 1, page, true},      // exactly the byte bound
      {8, 2 * page - 1, 1, page, false},  // one byte over
      {8, page / 2, 0, page, true},      // a single larger page still goes in alone
      {8, 2 * page, 2, page, false},     // the bytes are reached, one page stays after a take
  };
  for (const Case& c : cases) {
    PageEncoder encoder(PdfImageFormat::Png, 2, c.max_pages, c.max_bytes);
    for (size_t k = 0; k < c.given; ++k) encoder.give(flat_page(8, 8, 0));
    EXPECT_EQ(encoder.has_room(c.next), c.room)
        << c.max_pages << " pages, " << c.max_bytes << " bytes, " << c.given << " in";
    // Taking a file lets its page go.
    if (c.given > 0) {
      ASSERT_TRUE(encoder.take(true));
      EXPECT_TRUE(encoder.has_room(c.next))
          << c.max_pages << " pages, " << c.max_bytes << " bytes, " << c.given << " in";
    }
  }
}

}  // namespace
}  // namespace tarvolin
