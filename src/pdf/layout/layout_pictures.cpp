#include "pdf/layout/layout_pictures.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "pdf/image_codec.h"
#include "pdf/layout/picture_scale.h"
#include "pdf/pdf_engine.h"

namespace tarvolin {

namespace {

// A PDFium bitmap read in place (grey and colour; alpha is not kept); nothing for other formats.
std::optional<PixelView> bitmap_view(const pdfium::Api& api, const PdfBitmap& bitmap) {
  const int w = api.FPDFBitmap_GetWidth(bitmap.handle());
  const int h = api.FPDFBitmap_GetHeight(bitmap.handle());
  const int stride = api.FPDFBitmap_GetStride(bitmap.handle());
  const auto* buffer = static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap.handle()));
  int bpp = 0;
  switch (api.FPDFBitmap_GetFormat(bitmap.handle())) {
    case pdfium::kBitmapGray: bpp = 1; break;
    case pdfium::kBitmapBgr: bpp = 3; break;
    case pdfium::kBitmapBgrx:
    case pdfium::kBitmapBgra: bpp = 4; break;
    default: return std::nullopt;
  }
  if (w <= 0 || h <= 0 || buffer == nullptr || stride < w * bpp) return std::nullopt;
  return PixelView{buffer, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                   static_cast<std::size_t>(stride), bpp, true, false};
}

std::optional<PdfBitmap> own_bitmap(const pdfium::Api& api, pdfium::Bitmap bitmap) {
  if (!bitmap) return std::nullopt;
  return std::optional<PdfBitmap>(std::in_place, api, bitmap);
}

// The image's own pixel size, read from its dictionary (without the page, the engine does not
// open the image's data); nothing when the engine cannot tell it.
std::optional<std::pair<uint32_t, uint32_t>> own_pixel_size(const pdfium::Api& api,
                                                            pdfium::PageObject object) {
  pdfium::ImageMetadata meta{};
  if (!api.FPDFImageObj_GetImageMetadata(object, nullptr, &meta)) return std::nullopt;
  return std::pair<uint32_t, uint32_t>{meta.width, meta.height};
}

// The image rendered at its own pixel size, `width` × `height`, and unmirrored; the object's
// matrix is restored.
std::optional<PdfBitmap> render_image(const pdfium::Api& api, pdfium::Document document,
                                      pdfium::Page page, pdfium::PageObject object,
                                      uint32_t width, uint32_t height) {
  if (width > INT_MAX || height > INT_MAX) return std::nullopt;
  pdfium::Matrix original{};
  if (!api.FPDFPageObj_GetMatrix(object, &original)) return std::nullopt;
  pdfium::Matrix upright = original;
  if (upright.a < 0) upright.a = -upright.a;
  if (upright.d < 0) upright.d = -upright.d;
  struct Restore {
    const pdfium::Api& api;
    pdfium::PageObject object;
    const pdfium::Matrix& matrix;
    ~Restore() { api.FPDFPageObj_SetMatrix(object, &matrix); }
  } restore{api, object, original};
  if ((original.a < 0 || original.d < 0) && !api.FPDFPageObj_SetMatrix(object, &upright))
    return std::nullopt;
  // The engine renders at the size the matrix gives the picture on the page, one pixel a point,
  // rounded up. A picture drawn larger than its own pixels is scaled down to them first: a few
  // pixels spread over a vast box would otherwise cost a bitmap of the box's size.
  const double extent_w = std::hypot(upright.a, upright.c);
  const double extent_h = std::hypot(upright.b, upright.d);
  if (extent_w > 0 && extent_h > 0 &&
      std::ceil(extent_w) * std::ceil(extent_h) > static_cast<double>(width) * height) {
    // Just under the own size, so that rounding up lands on it.
    const double under = 1 - 1e-6;
    api.FPDFPageObj_Transform(object, width / extent_w * under, 0, 0,
                              height / extent_h * under, 0, 0);
  }
  pdfium::Bitmap bitmap = api.FPDFImageObj_GetRenderedBitmap(document, page, object);
  if (!bitmap) return std::nullopt;
  const int bw = api.FPDFBitmap_GetWidth(bitmap);
  const int bh = api.FPDFBitmap_GetHeight(bitmap);
  if (bw > 0 && bh > 0 &&
      (static_cast<unsigned>(bw) != width || static_cast<unsigned>(bh) != height)) {
    api.FPDFBitmap_Destroy(bitmap);
    api.FPDFPageObj_Transform(object, static_cast<double>(width) / bw, 0, 0,
                              static_cast<double>(height) / bh, 0, 0);
    bitmap = api.FPDFImageObj_GetRenderedBitmap(document, page, object);
  }
  return own_bitmap(api, bitmap);
}

// A picture's pixels at the size they are stored at: grey when the engine's bitmap is grey,
// else red-green-blue.
struct StoredPixels {
  Pixels pixels;
  int channels = 3;
};

// The bitmap's pixels at the size they are stored at, turned `quarters` clockwise, read straight
// from the engine's buffer; the bitmap is destroyed when converted. `width_pt` is the width of
// the turned picture.
std::optional<StoredPixels> stored_pixels(const pdfium::Api& api, std::optional<PdfBitmap> bitmap,
                                          float width_pt, int quarters) {
  if (!bitmap) return std::nullopt;
  const std::optional<PixelView> view = bitmap_view(api, *bitmap);
  if (!view) return std::nullopt;
  const bool sideways = (quarters & 1) != 0;
  auto [w, h] = picture_stored_size(sideways ? view->height : view->width,
                                    sideways ? view->width : view->height,
                                    picture_target_width(width_pt));
  if (sideways) std::swap(w, h);
  StoredPixels stored;
  stored.channels = view->bytes_per_pixel == 1 ? 1 : 3;
  stored.pixels = w != view->width || h != view->height ? scale_triangle(*view, w, h)
                                                        : to_rgba(*view);
  if (quarters & 3) stored.pixels = turn_clockwise(stored.pixels, quarters);
  return stored;
}

}  // namespace

void read_pictures(const pdfium::Api& api, pdfium::Document document, pdfium::Page page,
                   const Frame& frame, int shown, float page_width, float page_height,
                   LayoutPictures kept, std::vector<LayoutImage>& images) {
  const float area_limit = page_width * 0.85f * page_height;
  const int count = api.FPDFPage_CountObjects(page);
  for (int i = 0; i < count; ++i) {
    pdfium::PageObject object = api.FPDFPage_GetObject(page, i);
    if (!object || api.FPDFPageObj_GetType(object) != pdfium::kPageObjImage) continue;
    pdfium::QuadPointsF q{};
    if (!api.FPDFPageObj_GetRotatedBounds(object, &q)) continue;
    const FramePoint corners[4] = {frame.point(q.x1, q.y1), frame.point(q.x2, q.y2),
                                   frame.point(q.x3, q.y3), frame.point(q.x4, q.y4)};
    const float xs[4] = {corners[0].x, corners[1].x, corners[2].x, corners[3].x};
    const float ys[4] = {corners[0].y, corners[1].y, corners[2].y, corners[3].y};
    const float left = std::min({xs[0], xs[1], xs[2], xs[3]});
    const float right = std::max({xs[0], xs[1], xs[2], xs[3]});
    const float bottom = std::min({ys[0], ys[1], ys[2], ys[3]});
    const float top = std::max({ys[0], ys[1], ys[2], ys[3]});
    float width = right - left;
    float height = top - bottom;
    if (width < 24 || height < 24 || width * height > area_limit) continue;
    // The pixels follow the page as shown; when that is a quarter off the reading frame, so
    // does the box's shape.
    if ((shown - frame.turn) & 1) std::swap(width, height);

    // A picture whose own pixels pass the bitmap budget is not decoded: the engine unpacks an
    // image whole, whatever size it is rendered at. It is left out with its place kept.
    const auto own = own_pixel_size(api, object);
    if (own && !bitmap_fits(own->first, own->second)) {
      images.push_back(LayoutImage{{}, top, width, height, 0, 0});
      continue;
    }
    auto rendered = [&] {
      return own ? render_image(api, document, page, object, own->first, own->second)
                 : std::nullopt;
    };
    if (kept == LayoutPictures::PlacesOnly) {
      // The picture is kept when its pixels can be had; the image's own bitmap tells so at the
      // cost of decoding it, the rendering only when that fails.
      std::optional<PdfBitmap> decoded = own_bitmap(api, api.FPDFImageObj_GetBitmap(object));
      if ((decoded && bitmap_view(api, *decoded)) || stored_pixels(api, rendered(), width, shown))
        images.push_back(LayoutImage{{}, top, width, height, 0, 0});
      continue;
    }
    std::optional<StoredPixels> stored = stored_pixels(api, rendered(), width, shown);
    if (!stored)
      stored = stored_pixels(api, own_bitmap(api, api.FPDFImageObj_GetBitmap(object)), width,
                             shown);
    if (!stored) continue;
    const Pixels& pixels = stored->pixels;
    const std::vector<uint8_t> packed = opaque_channels(pixels, stored->channels);
    auto png = encode_png_opaque(packed.data(), pixels.width, pixels.height, stored->channels);
    if (!png) continue;
    images.push_back(
        LayoutImage{std::move(png).value(), top, width, height, pixels.width, pixels.height});
  }
}

}  // namespace tarvolin
