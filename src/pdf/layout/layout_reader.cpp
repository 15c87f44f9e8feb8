#include "pdf/layout/layout_reader.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "pdf/layout/layout_blocks.h"
#include "pdf/layout/layout_fonts.h"
#include "pdf/layout/layout_frame.h"
#include "pdf/layout/layout_gathering.h"
#include "pdf/layout/layout_pictures.h"
#include "pdf/layout/layout_raw_room.h"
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

// What the engine tells of the page's characters, into `raw`, and the page's reading frame.
Status<std::string> read_chars(const pdfium::Api& api, pdfium::Page page, Frame& frame,
                               int shown, std::vector<RawChar>& raw) {
  TextPageHandle text(api, api.FPDFText_LoadPage(page));
  if (!text.get()) return Err{pdf_unknown_error_message()};
  const int count = api.FPDFText_CountChars(text.get());
  raw.clear();
  raw.reserve(static_cast<std::size_t>(std::max(count, 0)));
  int last_quarter = -1;
  pdfium::PageObject font_object = nullptr;
  ObjectFont font;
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
    if (object == nullptr || object != font_object) {
      font_object = object;
      font = read_object_font(api, text.get(), i);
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

// Every page's pictures and what the engine tells of its characters, under the engine lock.
// Each page's record goes to the gatherer with its characters still to be placed.
Status<std::string> read_pages(const std::filesystem::path& exe_dir,
                               const std::filesystem::path& input, const PdfProgress& progress,
                               const std::atomic<bool>& cancel, LayoutPictures kept,
                               RawRoom& room, std::vector<LayoutPage>& pages,
                               LineGatherer& gatherer) {
  auto engine = lock_pdf_engine(exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  const pdfium::Api& api = engine->api();
  auto document = open_pdf(*engine, input);
  if (!document) return Err{std::move(document).error()};
  if (auto held = check_pages_held(*engine, *document, input.string()); !held) return held;
  const int n = std::max(document->page_count(), 0);
  pages.reserve(static_cast<std::size_t>(n));  // the records stay in place for the gatherer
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
    gatherer.add(pages.back(), std::move(raw), frame);
    progress(static_cast<double>(k + 1) * 0.8 / n);
  }
  return ok_unit;
}

}  // namespace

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
  if (auto read = read_pages(exe_dir, input, progress, cancel, pictures, room, pages, gatherer);
      !read)
    return Err{std::move(read).error()};
  // The engine is released: everything below works on the records alone.
  const std::vector<PageLines> lines = gatherer.take_all();
  if (has_no_text(pages)) return Err{std::string(kScanMessage)};
  if (auto c = check_cancel(cancel); !c) return Err{std::move(c).error()};
  const float body = body_size(pages);
  return build_layout_doc(pages, body, &lines);
}

}  // namespace tarvolin
