/*
 * Reads a PDF through the PDFium engine into per-page records of positioned characters and
 * PNG-encoded pictures, then builds the layout document from them. analyze_layout calls
 * read_pages, which holds the engine lock while it loads each page, collects its characters with
 * size, bold and italic, and renders or decodes each eligible image object. Once the engine is
 * released, a document with no text is refused with the scan message, and the body size is
 * measured before build_layout_doc assembles the blocks. Cancellation is checked before each page
 * and once more before assembly.
 */
#include "pdf/layout_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf/image_codec.h"
#include "pdf/layout_blocks.h"
#include "pdf/picture_scale.h"
#include "utf8.h"

namespace tarvolin {

namespace {

// Closes the engine's text page when it leaves scope, on every return of read_chars; copying is
// deleted so the page is closed once.
class TextPageHandle {
 public:
  TextPageHandle(const pdfium::Api& api, pdfium::TextPage page) : api_(api), page_(page) {}
  TextPageHandle(const TextPageHandle&) = delete;
  TextPageHandle& operator=(const TextPageHandle&) = delete;
  ~TextPageHandle() {
    if (page_) api_.FPDFText_ClosePage(page_);
  }
  pdfium::TextPage get() const { return page_; }

 private:
  const pdfium::Api& api_;
  pdfium::TextPage page_;
};

// Only ASCII capitals change, so the bytes of multi-byte UTF-8 characters are left alone.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The font name (lower-cased) and flags of a character; an invalid name is no name.
std::string font_name(const pdfium::Api& api, pdfium::TextPage text, int index, int& flags) {
  flags = 0;
  // The first call with no buffer yields the byte count needed; the second fills the name, and a
  // different count yields no name.
  const unsigned long length = api.FPDFText_GetFontInfo(text, index, nullptr, 0, &flags);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api.FPDFText_GetFontInfo(text, index, name.data(), length, &flags) != length) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  if (!is_valid_utf8(name)) return {};
  return ascii_lower(std::move(name));
}

Status<std::string> read_chars(const pdfium::Api& api, pdfium::Page page,
                               std::vector<LayoutChar>& chars) {
  TextPageHandle text(api, api.FPDFText_LoadPage(page));
  if (!text.get()) return Err{pdf_unknown_error_message()};
  const int count = api.FPDFText_CountChars(text.get());
  for (int i = 0; i < count; ++i) {
    unsigned int u = api.FPDFText_GetUnicode(text.get(), i);
    // The engine reports a hyphen that ends a line as U+0002; read as a control character it
    // would vanish and the hyphen joining of broken words could never apply.
    if (u == 0x02) u = '-';
    // Characters beyond U+10FFFF, surrogates, and line feeds or carriage returns are skipped, as
    // are characters without a box.
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u == 0x0A || u == 0x0D) continue;
    pdfium::RectF box{};
    if (!api.FPDFText_GetLooseCharBox(text.get(), i, &box)) continue;
    LayoutChar c;
    c.ch = u;
    // The box sides are ordered so that x0 never exceeds x1, whichever way the engine reports
    // them.
    c.x0 = std::min(box.left, box.right);
    c.x1 = std::max(box.left, box.right);
    double ox = 0, oy = 0;
    // The baseline comes from the character's origin; without one, the lower edge of its box
    // stands in.
    c.y = api.FPDFText_GetCharOrigin(text.get(), i, &ox, &oy) ? static_cast<float>(oy)
                                                               : std::min(box.top, box.bottom);
    int flags = 0;
    const std::string name = font_name(api, text.get(), i, flags);
    const int weight = api.FPDFText_GetFontWeight(text.get(), i);
    c.bold = is_bold_font(flags, weight, name) ? 1 : 0;
    c.italic = is_italic_font(flags, name) ? 1 : 0;
    pdfium::Matrix m{};
    // Font size times the matrix's vertical scale: a 10-point font under d = 1.2 gives 12; with no
    // matrix the size is 0.
    c.size = api.FPDFText_GetMatrix(text.get(), i, &m)
                 ? static_cast<float>(api.FPDFText_GetFontSize(text.get(), i)) * m.d
                 : 0.0f;
    chars.push_back(c);
  }
  return ok_unit;
}

// A PDFium bitmap read in place (grey and colour; alpha is not kept); nothing for other formats.
std::optional<PixelView> bitmap_view(const pdfium::Api& api, const PdfBitmap& bitmap) {
  const int w = api.FPDFBitmap_GetWidth(bitmap.handle());
  const int h = api.FPDFBitmap_GetHeight(bitmap.handle());
  const int stride = api.FPDFBitmap_GetStride(bitmap.handle());
  const auto* buffer = static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap.handle()));
  int bpp = 0;
  // Bytes per pixel by format: grey 1, BGR 3, BGRx and BGRA 4; any other format gives no view.
  switch (api.FPDFBitmap_GetFormat(bitmap.handle())) {
    case pdfium::kBitmapGray: bpp = 1; break;
    case pdfium::kBitmapBgr: bpp = 3; break;
    case pdfium::kBitmapBgrx:
    case pdfium::kBitmapBgra: bpp = 4; break;
    default: return std::nullopt;
  }
  // A stride shorter than a row of pixels would read past each row, so such bitmaps give no view.
  if (w <= 0 || h <= 0 || buffer == nullptr || stride < w * bpp) return std::nullopt;
  return PixelView{buffer, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                   static_cast<std::size_t>(stride), bpp, true, false};
}

// Wraps a non-null engine bitmap so it is destroyed by its owner; a null handle gives nothing.
std::optional<PdfBitmap> own_bitmap(const pdfium::Api& api, pdfium::Bitmap bitmap) {
  if (!bitmap) return std::nullopt;
  return std::optional<PdfBitmap>(std::in_place, api, bitmap);
}

// The image rendered at its own pixel size, or the largest within the bitmap budget, and
// unmirrored; the object's matrix is restored. `box_w` × `box_h` is its box on the page.
std::optional<PdfBitmap> render_image(const pdfium::Api& api, pdfium::Document document,
                                      pdfium::Page page, pdfium::PageObject object, float box_w,
                                      float box_h) {
  pdfium::ImageMetadata meta{};
  if (!api.FPDFImageObj_GetImageMetadata(object, page, &meta)) return std::nullopt;
  // Sizes beyond INT_MAX give no rendering.
  if (meta.width > INT_MAX || meta.height > INT_MAX) return std::nullopt;
  // The final pixel size: the image's own, or the largest within the bitmap budget.
  const auto [target_w, target_h] = picture_render_size(meta.width, meta.height, kBitmapBudget);
  pdfium::Matrix original{};
  if (!api.FPDFPageObj_GetMatrix(object, &original)) return std::nullopt;
  pdfium::Matrix upright = original;
  // Negative horizontal or vertical scales are made positive so the rendering comes out
  // unmirrored.
  if (upright.a < 0) upright.a = -upright.a;
  if (upright.d < 0) upright.d = -upright.d;
  // Restore's destructor runs on every exit, after the mirroring and both rescalings, so the page
  // object keeps its original matrix.
  struct Restore {
    const pdfium::Api& api;
    pdfium::PageObject object;
    const pdfium::Matrix& matrix;
    ~Restore() { api.FPDFPageObj_SetMatrix(object, &matrix); }
  } restore{api, object, original};
  if ((original.a < 0 || original.d < 0) && !api.FPDFPageObj_SetMatrix(object, &upright))
    return std::nullopt;
  // The first rendering is at the box's size in points: on a vast page, shrunk into the budget.
  const double box_pixels = static_cast<double>(box_w) * box_h;
  // The first rendering is limited to a quarter of the budget.
  const double cap = static_cast<double>(kBitmapBudget / 4);
  if (box_pixels > cap) {
    // Both axes shrink by the square root so the area lands under the cap: a box four times the
    // cap gives s = 0.5 × 0.99 = 0.495.
    const double s = std::sqrt(cap / box_pixels) * 0.99;
    api.FPDFPageObj_Transform(object, s, 0, 0, s, 0, 0);
  }
  pdfium::Bitmap bitmap = api.FPDFImageObj_GetRenderedBitmap(document, page, object);
  if (!bitmap) return std::nullopt;
  const int bw = api.FPDFBitmap_GetWidth(bitmap);
  const int bh = api.FPDFBitmap_GetHeight(bitmap);
  // When the first rendering differs from the target, the object is rescaled by the per-axis ratio
  // and rendered again: 200 × 100 against a target of 800 × 400 scales both axes by 4.
  if (bw > 0 && bh > 0 &&
      (static_cast<unsigned>(bw) != target_w || static_cast<unsigned>(bh) != target_h)) {
    api.FPDFBitmap_Destroy(bitmap);
    api.FPDFPageObj_Transform(object, static_cast<double>(target_w) / bw, 0, 0,
                              static_cast<double>(target_h) / bh, 0, 0);
    bitmap = api.FPDFImageObj_GetRenderedBitmap(document, page, object);
  }
  return own_bitmap(api, bitmap);
}

// The image's own decoded bitmap comes at its full pixel size: not when that passes the budget.
bool own_bitmap_fits(const pdfium::Api& api, pdfium::Page page, pdfium::PageObject object) {
  pdfium::ImageMetadata meta{};
  // Missing metadata counts as fitting, so the decoded bitmap is still tried.
  if (!api.FPDFImageObj_GetImageMetadata(object, page, &meta)) return true;
  return bitmap_fits(meta.width, meta.height);
}

// A picture's pixels at the size they are stored at: grey when the engine's bitmap is grey,
// else red-green-blue.
struct StoredPixels {
  Pixels pixels;
  // 1 for grey, 3 otherwise; passed to opaque_channels and the PNG encoder.
  int channels = 3;
};

// The bitmap's pixels at the size they are stored at, read straight from the engine's buffer;
// the bitmap is destroyed when converted.
std::optional<StoredPixels> stored_pixels(const pdfium::Api& api, std::optional<PdfBitmap> bitmap,
                                          float width_pt) {
  // The bitmap is taken by value, so it is destroyed when this function returns, converted or not.
  if (!bitmap) return std::nullopt;
  const std::optional<PixelView> view = bitmap_view(api, *bitmap);
  if (!view) return std::nullopt;
  const auto [w, h] =
      picture_stored_size(view->width, view->height, picture_target_width(width_pt));
  StoredPixels stored;
  stored.channels = view->bytes_per_pixel == 1 ? 1 : 3;
  // The triangle filter scales only when the stored size from the box width differs; otherwise the
  // pixels are converted unchanged.
  stored.pixels = w != view->width || h != view->height ? scale_triangle(*view, w, h)
                                                        : to_rgba(*view);
  return stored;
}

void read_pictures(const pdfium::Api& api, pdfium::Document document, pdfium::Page page,
                   float page_width, float page_height, std::vector<LayoutImage>& images) {
  // Pictures covering more than 85 % of the page's area are skipped.
  const float area_limit = page_width * 0.85f * page_height;
  const int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    pdfium::PageObject object = api.FPDFPage_GetObject(page, i);
    if (!object || api.FPDFPageObj_GetType(object) != pdfium::kPageObjImage) continue;
    pdfium::QuadPointsF q{};
    if (!api.FPDFPageObj_GetRotatedBounds(object, &q)) continue;
    // The bounds are the extremes of the four rotated corners, so a rotated picture's box encloses
    // it fully.
    const float left = std::min({q.x1, q.x2, q.x3, q.x4});
    const float right = std::max({q.x1, q.x2, q.x3, q.x4});
    const float bottom = std::min({q.y1, q.y2, q.y3, q.y4});
    const float top = std::max({q.y1, q.y2, q.y3, q.y4});
    const float width = right - left;
    const float height = top - bottom;
    // Pictures narrower or shorter than 24 points are skipped along with the oversized ones.
    if (width < 24 || height < 24 || width * height > area_limit) continue;

    std::optional<StoredPixels> stored =
        stored_pixels(api, render_image(api, document, page, object, width, height), width);
    // When rendering fails, the image's own decoded bitmap is tried, but only if its full size
    // fits the budget.
    if (!stored && own_bitmap_fits(api, page, object))
      stored = stored_pixels(api, own_bitmap(api, api.FPDFImageObj_GetBitmap(object)), width);
    if (!stored) continue;
    const Pixels& pixels = stored->pixels;
    const std::vector<uint8_t> packed = opaque_channels(pixels, stored->channels);
    auto png = encode_png_opaque(packed.data(), pixels.width, pixels.height, stored->channels);
    // A picture whose PNG encoding fails is left out; the page's other pictures still go in.
    if (!png) continue;
    images.push_back(
        LayoutImage{std::move(png).value(), top, width, height, pixels.width, pixels.height});
  }
}

// Every page's characters and pictures, under the engine lock.
Status<std::string> read_pages(const std::filesystem::path& exe_dir,
                               const std::filesystem::path& input, const PdfProgress& progress,
                               const std::atomic<bool>& cancel, std::vector<LayoutPage>& pages) {
  auto engine = lock_pdf_engine(exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  const pdfium::Api& api = engine->api();
  auto document = open_pdf(*engine, input);
  if (!document) return Err{std::move(document).error()};
  // A negative page count reads as zero pages.
  const int n = std::max(document->page_count(), 0);
  for (int k = 0; k < n; ++k) {
    // Cancellation is checked before each page, so a cancelled run stops without loading another
    // page.
    if (auto c = check_cancel(cancel); !c) return c;
    auto page = load_page(*engine, *document, k);
    if (!page) return Err{std::move(page).error()};
    LayoutPage record;
    if (auto read = read_chars(api, page->handle(), record.chars); !read) return read;
    record.width = api.FPDF_GetPageWidthF(page->handle());
    record.height = api.FPDF_GetPageHeightF(page->handle());
    read_pictures(api, document->handle(), page->handle(), record.width, record.height,
                  record.images);
    pages.push_back(std::move(record));
    // Page reading fills the first 0.8 of progress: four pages report 0.2, 0.4, 0.6 and 0.8; with
    // no pages nothing is reported.
    progress(static_cast<double>(k + 1) * 0.8 / n);
  }
  return ok_unit;
}

// Plain substring test; callers pass the lower-cased font name from font_name.
bool name_has(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}

}  // namespace

// A flag bit, a weight above 600, or "bold" or "black" in the name marks bold; a weight of -1 is
// ignored.
bool is_bold_font(int flags, int weight, std::string_view name) {
  if (flags & 262144) return true;
  if (weight != -1 && static_cast<uint32_t>(weight) > 600) return true;
  return name_has(name, "bold") || name_has(name, "black");
}

// A flag bit or "italic" or "oblique" in the lower-cased name marks italic.
bool is_italic_font(int flags, std::string_view name) {
  return (flags & 64) || name_has(name, "italic") || name_has(name, "oblique");
}

Result<LayoutDoc, std::string> analyze_layout(const std::filesystem::path& exe_dir,
                                              const std::filesystem::path& input,
                                              const PdfProgress& progress,
                                              const std::atomic<bool>& cancel) {
  std::vector<LayoutPage> pages;
  if (auto read = read_pages(exe_dir, input, progress, cancel, pages); !read)
    return Err{std::move(read).error()};
  // The engine is released: everything below works on the records alone.
  if (has_no_text(pages)) return Err{std::string(kScanMessage)};
  // A last cancellation check before the block building, which takes no further checks.
  if (auto c = check_cancel(cancel); !c) return Err{std::move(c).error()};
  const float body = body_size(pages);
  return build_layout_doc(pages, body);
}

}  // namespace tarvolin
