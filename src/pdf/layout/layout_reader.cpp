#include "pdf/layout/layout_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "pdf/image_codec.h"
#include "pdf/layout/layout_blocks.h"
#include "pdf/layout/picture_scale.h"
#include "utf8.h"

namespace tarvolin {

namespace {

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

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The font name (lower-cased) and flags of a character; an invalid name is no name.
std::string font_name(const pdfium::Api& api, pdfium::TextPage text, int index, int& flags) {
  flags = 0;
  const unsigned long length = api.FPDFText_GetFontInfo(text, index, nullptr, 0, &flags);
  if (length == 0) return {};
  std::string name(length, '\0');
  if (api.FPDFText_GetFontInfo(text, index, name.data(), length, &flags) != length) return {};
  while (!name.empty() && name.back() == '\0') name.pop_back();
  if (!is_valid_utf8(name)) return {};
  return ascii_lower(std::move(name));
}

// Where a page is read from: the quarter turn in which most of its characters run upright, and
// the page's box in PDF space. Coordinates in a turned frame are measured from the box's edges;
// the unturned frame keeps the PDF's own coordinates.
struct Frame {
  int turn = 0;  // quarter turns counterclockwise of the text's baseline
  pdfium::RectF box{};
  float x(float px, float py, int t) const {
    switch (t & 3) {
      case 1: return py - box.bottom;
      case 2: return box.right - px;
      case 3: return box.top - py;
      default: return px;
    }
  }
  float y(float px, float py, int t) const {
    switch (t & 3) {
      case 1: return box.right - px;
      case 2: return box.top - py;
      case 3: return px - box.left;
      default: return py;
    }
  }
};

// The direction a character's baseline runs, rounded to a quarter turn; nothing when the
// matrix gives none.
std::optional<int> quarter_of(const pdfium::Matrix& m) {
  if (!(std::fabs(m.a) > 0 || std::fabs(m.b) > 0)) return std::nullopt;
  if (std::fabs(m.a) >= std::fabs(m.b)) return m.a > 0 ? 0 : 2;
  return m.b > 0 ? 1 : 3;
}

// The d entry of a character matrix seen in a frame turned `t` quarters.
float vertical_scale(const pdfium::Matrix& m, int t) {
  switch (t & 3) {
    case 1: return -m.c;
    case 2: return -m.d;
    case 3: return m.c;
    default: return m.d;
  }
}

// What the engine tells of one character, before it is placed in a frame.
struct RawChar {
  unsigned int u = 0;
  pdfium::RectF box{};
  bool has_origin = false;
  double ox = 0, oy = 0;
  bool has_matrix = false;
  pdfium::Matrix m{};
  float font_size = 0;
  uint8_t bold = 0, italic = 0;
  int quarter = -1;  // -1: runs with the page
};

// The turn most characters run in; white space does not vote. A tie, or a page without votes,
// goes to the turn the page is shown in, then to the smaller turn.
int page_turn(const std::vector<RawChar>& raw, int shown) {
  std::size_t votes[4] = {0, 0, 0, 0};
  for (const RawChar& c : raw)
    if (c.quarter >= 0 && !is_white_space(c.u)) ++votes[c.quarter];
  int best = shown & 3;
  for (int q = 0; q < 4; ++q)
    if (votes[q] > votes[best]) best = q;
  return best;
}

// The engine places the spaces it adds between words as if text always ran upright: in a
// turned frame such a space, of no width, lands at a corner of the character before it, off the
// line or on the wrong side of that character. Each goes into the gap between its neighbours in
// the engine's order instead (never past the left edge of either), on the line of the one before.
void place_added_spaces(std::vector<LayoutChar>& chars, const std::vector<bool>& added) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!added[i]) continue;
    std::size_t before = i, after = i;
    while (before > 0 && added[before - 1]) --before;
    while (after + 1 < chars.size() && added[after + 1]) ++after;
    if (before == 0 || after + 1 >= chars.size()) continue;
    const LayoutChar& prev = chars[before - 1];
    const LayoutChar& next = chars[after + 1];
    if (prev.turn != chars[i].turn || next.turn != chars[i].turn) continue;
    const bool prev_left = prev.x0 + prev.x1 <= next.x0 + next.x1;
    const LayoutChar& left = prev_left ? prev : next;
    const LayoutChar& right = prev_left ? next : prev;
    const float mid = (left.x1 + right.x0) / 2;
    if (!(left.x0 <= right.x0) || std::isnan(mid)) continue;
    chars[i].x0 = chars[i].x1 = std::clamp(mid, left.x0, right.x0);
    chars[i].y = prev.y;
  }
}

// What the engine tells of the page's characters, into `raw`, and the page's reading frame.
Status<std::string> read_chars(const pdfium::Api& api, pdfium::Page page, Frame& frame,
                               int shown, std::vector<RawChar>& raw) {
  TextPageHandle text(api, api.FPDFText_LoadPage(page));
  if (!text.get()) return Err{pdf_unknown_error_message()};
  const int count = api.FPDFText_CountChars(text.get());
  raw.clear();
  raw.reserve(static_cast<std::size_t>(std::max(count, 0)));
  int last_quarter = -1;
  struct FontOfObject {
    pdfium::PageObject object = nullptr;
    uint8_t bold = 0, italic = 0;
    float size = 0;
  } font;
  for (int i = 0; i < count; ++i) {
    RawChar c;
    c.u = api.FPDFText_GetUnicode(text.get(), i);
    // The engine reports a hyphen that ends a line as U+0002; read as a control character it
    // would vanish and the hyphen joining of broken words could never apply.
    if (c.u == 0x02) c.u = '-';
    if (c.u > 0x10FFFF || (c.u >= 0xD800 && c.u <= 0xDFFF) || c.u == 0x0A || c.u == 0x0D)
      continue;
    if (!api.FPDFText_GetLooseCharBox(text.get(), i, &c.box)) continue;
    c.has_origin = api.FPDFText_GetCharOrigin(text.get(), i, &c.ox, &c.oy);
    // The font's name, flags, weight and size belong to the text object: the characters of one
    // object share them, and their reading is the dearest part of a character.
    const pdfium::PageObject object = api.FPDFText_GetTextObject(text.get(), i);
    if (object == nullptr || object != font.object) {
      int flags = 0;
      const std::string name = font_name(api, text.get(), i, flags);
      const int weight = api.FPDFText_GetFontWeight(text.get(), i);
      font = FontOfObject{object, is_bold_font(flags, weight, name) ? uint8_t{1} : uint8_t{0},
                          is_italic_font(flags, name) ? uint8_t{1} : uint8_t{0},
                          static_cast<float>(api.FPDFText_GetFontSize(text.get(), i))};
    }
    c.bold = font.bold;
    c.italic = font.italic;
    c.has_matrix = api.FPDFText_GetMatrix(text.get(), i, &c.m);
    if (c.has_matrix) c.font_size = font.size;
    // White space shows no glyph to tell its direction: it goes with the character before it.
    std::optional<int> q = c.has_matrix ? quarter_of(c.m) : std::nullopt;
    if (is_white_space(c.u) || c.u < 0x20)
      c.quarter = last_quarter;
    else
      c.quarter = last_quarter = q.value_or(-1);
    raw.push_back(c);
  }
  frame.turn = page_turn(raw, shown);
  return ok_unit;
}

// The characters placed in the page's reading frame.
std::vector<LayoutChar> place_chars(const std::vector<RawChar>& raw, const Frame& frame) {
  std::vector<LayoutChar> chars;
  chars.reserve(raw.size());
  std::vector<bool> added;
  for (const RawChar& r : raw) {
    const int own = r.quarter < 0 ? frame.turn : r.quarter;
    LayoutChar c;
    c.ch = r.u;
    const float ax = frame.x(r.box.left, r.box.top, own);
    const float bx = frame.x(r.box.right, r.box.bottom, own);
    const float ay = frame.y(r.box.left, r.box.top, own);
    const float by = frame.y(r.box.right, r.box.bottom, own);
    c.x0 = std::min(ax, bx);
    c.x1 = std::max(ax, bx);
    c.y = r.has_origin ? frame.y(static_cast<float>(r.ox), static_cast<float>(r.oy), own)
                       : std::min(ay, by);
    c.bold = r.bold;
    c.italic = r.italic;
    c.size = r.has_matrix ? r.font_size * vertical_scale(r.m, own) : 0.0f;
    c.turn = static_cast<uint8_t>((own - frame.turn) & 3);
    chars.push_back(c);
    added.push_back(own != 0 && c.x0 == c.x1 && is_white_space(c.ch));
  }
  place_added_spaces(chars, added);
  return chars;
}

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

// The page's pictures, placed in the reading frame and turned as the page is shown (`shown`
// quarter turns clockwise).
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
    const float xs[4] = {frame.x(q.x1, q.y1, frame.turn), frame.x(q.x2, q.y2, frame.turn),
                         frame.x(q.x3, q.y3, frame.turn), frame.x(q.x4, q.y4, frame.turn)};
    const float ys[4] = {frame.y(q.x1, q.y1, frame.turn), frame.y(q.x2, q.y2, frame.turn),
                         frame.y(q.x3, q.y3, frame.turn), frame.y(q.x4, q.y4, frame.turn)};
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

// Room for the engine's answers, handed on from page to page: a page's worth is large enough
// that fresh memory for every page costs more than the reading. A page's room comes back once
// its characters are placed.
class RawRoom {
 public:
  std::vector<RawChar> take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<RawChar> raw = std::move(spare_.back());
    spare_.pop_back();
    return raw;
  }
  void give(std::vector<RawChar> raw) {
    raw.clear();
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(raw));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<RawChar>> spare_;
};

using OnPage = std::function<void(LayoutPage&, std::vector<RawChar>, const Frame&)>;

// Every page's pictures and what the engine tells of its characters, under the engine lock.
// Each page's record goes to `on_page` with its characters still to be placed.
Status<std::string> read_pages(const std::filesystem::path& exe_dir,
                               const std::filesystem::path& input, const PdfProgress& progress,
                               const std::atomic<bool>& cancel, LayoutPictures kept,
                               RawRoom& room, std::vector<LayoutPage>& pages,
                               const OnPage& on_page) {
  auto engine = lock_pdf_engine(exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  const pdfium::Api& api = engine->api();
  auto document = open_pdf(*engine, input);
  if (!document) return Err{std::move(document).error()};
  const int n = std::max(document->page_count(), 0);
  pages.reserve(static_cast<std::size_t>(n));  // the records stay in place for `on_page`
  for (int k = 0; k < n; ++k) {
    if (auto c = check_cancel(cancel); !c) return c;
    auto page = load_page(*engine, *document, k);
    if (!page) return Err{std::move(page).error()};
    LayoutPage record;
    const int shown = api.FPDFPage_GetRotation(page->handle()) & 3;
    Frame frame;
    if (!api.FPDF_GetPageBoundingBox(page->handle(), &frame.box)) frame.box = {};
    std::vector<RawChar> raw = room.take();
    if (auto read = read_chars(api, page->handle(), frame, shown, raw); !read) return read;
    record.width = api.FPDF_GetPageWidthF(page->handle());
    record.height = api.FPDF_GetPageHeightF(page->handle());
    // The engine gives the size as shown; the reading frame may be a quarter off it.
    if ((frame.turn - shown) & 1) std::swap(record.width, record.height);
    read_pictures(api, document->handle(), page->handle(), frame, shown, record.width,
                  record.height, kept, record.images);
    pages.push_back(std::move(record));
    on_page(pages.back(), std::move(raw), frame);
    progress(static_cast<double>(k + 1) * 0.8 / n);
  }
  return ok_unit;
}

// Each page's characters placed and its lines gathered on one helper thread, page after page,
// while the engine reads on; on the caller's thread when no thread can be had. Every page given
// is done before the gatherer goes.
class LineGatherer {
 public:
  explicit LineGatherer(RawRoom& room) : room_(room) {}
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;
  ~LineGatherer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  std::future<PageLines> add(LayoutPage& page, std::vector<RawChar> raw, const Frame& frame) {
    std::packaged_task<PageLines()> task(
        [&page, raw = std::move(raw), frame, &room = room_]() mutable {
          page.chars = place_chars(raw, frame);
          room.give(std::move(raw));
          return read_page_lines(page);
        });
    std::future<PageLines> lines = task.get_future();
    if (!thread_.joinable() && !alone_) {
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        alone_ = true;
      }
    }
    if (alone_) {
      task();
      return lines;
    }
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return lines;
  }

 private:
  void work() {
    for (;;) {
      std::packaged_task<PageLines()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  RawRoom& room_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<PageLines()>> queue_;
  bool closing_ = false;
  bool alone_ = false;
  std::thread thread_;
};

bool name_has(std::string_view name, std::string_view part) {
  return name.find(part) != std::string_view::npos;
}

}  // namespace

bool is_bold_font(int flags, int weight, std::string_view name) {
  if (flags & 262144) return true;
  if (weight != -1 && static_cast<uint32_t>(weight) > 600) return true;
  return name_has(name, "bold") || name_has(name, "black");
}

bool is_italic_font(int flags, std::string_view name) {
  return (flags & 64) || name_has(name, "italic") || name_has(name, "oblique");
}

Result<LayoutDoc, std::string> analyze_layout(const std::filesystem::path& exe_dir,
                                              const std::filesystem::path& input,
                                              const PdfProgress& progress,
                                              const std::atomic<bool>& cancel,
                                              LayoutPictures pictures) {
  std::vector<LayoutPage> pages;
  RawRoom room;
  // Characters and lines depend on their page alone: they are placed and gathered while the
  // engine reads on. The gatherer is declared after the pages and the room so that it finishes
  // before those go.
  LineGatherer gatherer(room);
  std::vector<std::future<PageLines>> gathering;
  const OnPage on_page = [&gathering, &gatherer](LayoutPage& page, std::vector<RawChar> raw,
                                                 const Frame& frame) {
    gathering.push_back(gatherer.add(page, std::move(raw), frame));
  };
  if (auto read = read_pages(exe_dir, input, progress, cancel, pictures, room, pages, on_page);
      !read)
    return Err{std::move(read).error()};
  // The engine is released: everything below works on the records alone.
  std::vector<PageLines> lines;
  lines.reserve(gathering.size());
  for (std::future<PageLines>& page : gathering) lines.push_back(page.get());
  if (has_no_text(pages)) return Err{std::string(kScanMessage)};
  if (auto c = check_cancel(cancel); !c) return Err{std::move(c).error()};
  const float body = body_size(pages);
  return build_layout_doc(pages, body, &lines);
}

}  // namespace tarvolin
