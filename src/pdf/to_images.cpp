// PDF to images: every page rendered on white at the chosen resolution, with its annotations and
// form fields, then written as one PNG or JPEG file per page. Pages are encoded off the engine
// lock while the next ones render; memory is bounded by the few pages in flight.
#include <algorithm>
#include <cmath>
#include <limits>

#include <string>

#include "pdf/image_codec.h"
#include "pdf/page_encoder.h"
#include "pdf/pdf_work.h"
#include "platform/file.h"
#include "platform/mapped_memory.h"
#include "platform/sys_error.h"

namespace tarvolin {

namespace fs = std::filesystem;

int pixel_extent(float points, float scale) {
  const float value = std::round(points * scale);  // halves away from zero
  if (std::isnan(value)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (value <= static_cast<float>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

std::string page_too_large_message(int page_number, uint32_t dpi) {
  return "Page " + std::to_string(page_number) + " is too large to render at " +
         std::to_string(dpi) + " dpi. Choose a lower resolution.";
}

namespace {

// Writes one page's encoded file under a temporary name, then gives it its name; refuses,
// touching nothing, when anything is at that name.
Status<std::string> save_page_file(JobFiles& files, const fs::path& path,
                                   const std::vector<uint8_t>& bytes) {
  const std::string exists = display_name(path.string()) + " already exists in the output folder.";
  if (path_has_entry(path)) return Err{exists};
  auto cannot_save = [](int error) {
    return "Couldn't save the image: " + system_error_text(error);
  };
  return write_new_file(files, path, NewFileErrors<std::string>{cannot_save, exists, cannot_save},
                        [&](OutputFile& file) -> Status<std::string> {
                          if (auto written = file.write_all(bytes.data(), bytes.size()); !written)
                            return Err{cannot_save(written.error())};
                          return ok_unit;
                        });
}

std::string changed_since_planned(const std::string& input, int64_t found, uint32_t planned) {
  return display_name(input) + ": the file changed after the job was added (it has " +
         pages_text(found) + ", not " + pages_text(planned) + ").";
}

// The page files, written in page order as their encodings come back. The cancellation flag is
// read before each file: once it is set no further file is started.
class PageWriter {
 public:
  PageWriter(const ToImagesItem& item, int pages, const PdfProgress& progress,
             const std::atomic<bool>& cancel)
      : item_(item), pages_(pages), digits_(page_digits(static_cast<uint32_t>(pages))),
        progress_(progress), cancel_(cancel) {}

  // Writes the pages that are done, oldest first; with `wait`, waits for one at least.
  PdfOutcome write_done(PageEncoder& encoder, bool wait) {
    while (auto encoded = encoder.take(wait)) {
      if (auto c = check_cancel(cancel_); !c) return c;
      if (!*encoded) return Err{"Couldn't save the image: " + encoded->error()};
      const fs::path path =
          image_page_path(item_.folder, item_.base, static_cast<uint32_t>(written_) + 1, digits_,
                          image_format_text(item_.format));
      if (auto saved = save_page_file(*item_.files, path, **encoded); !saved) return saved;
      ++written_;
      progress_(static_cast<double>(written_) / static_cast<double>(pages_));
      wait = false;
    }
    return ok_unit;
  }
  PdfOutcome write_all(PageEncoder& encoder) {
    while (!encoder.empty())
      if (auto done = write_done(encoder, true); !done) return done;
    return ok_unit;
  }

 private:
  const ToImagesItem& item_;
  const int pages_;
  const uint32_t digits_;
  const PdfProgress& progress_;
  const std::atomic<bool>& cancel_;
  int written_ = 0;
};

// A loaded page with its pixel size at the run's resolution, refused when its bitmap would pass
// the budget.
struct SizedPage {
  PdfPage page;
  int width = 0;
  int height = 0;
  size_t bytes() const { return size_t(width) * size_t(height) * 4; }
};

Result<SizedPage, std::string> size_page(const EngineSession& engine, const PdfDocument& document,
                                         int index, const ToImagesItem& item) {
  const pdfium::Api& api = engine.api();
  auto page = load_page(engine, document, index);
  if (!page) return Err{std::move(page).error()};
  const float scale = static_cast<float>(item.dpi) / 72.0f;
  const int width = pixel_extent(api.FPDF_GetPageWidthF(page->handle()), scale);
  const int height = pixel_extent(api.FPDF_GetPageHeightF(page->handle()), scale);
  if (width <= 0 || height <= 0) return Err{pdf_unknown_error_message()};
  if (!bitmap_fits(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
    return Err{page_too_large_message(index + 1, item.dpi)};
  return SizedPage{std::move(page).value(), width, height};
}

// The page rendered on white with its annotations and form fields, straight into pixels of our
// own that then go to the encoder without a copy.
Result<PagePixels, std::string> render_page(const EngineSession& engine,
                                            const PdfDocument& document, const SizedPage& sized) {
  const pdfium::Api& api = engine.api();
  const int width = sized.width;
  const int height = sized.height;
  auto buffer = MappedBuffer::allocate(sized.bytes());
  if (!buffer) return Err{pdf_unknown_error_message()};
  PagePixels pixels{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    std::move(buffer).value()};
  auto bitmap = create_bitmap(engine, width, height, pixels.buffer.data(), width * 4);
  if (!bitmap) return Err{std::move(bitmap).error()};
  constexpr int kFlags = pdfium::kRenderAnnot | pdfium::kRenderReverseByteOrder;
  const pdfium::Page page = sized.page.handle();
  api.FPDFBitmap_FillRect(bitmap->handle(), 0, 0, width, height, 0xFFFFFFFF);
  api.FPDF_RenderPageBitmap(bitmap->handle(), page, 0, 0, width, height, 0, kFlags);
  if (document.form())
    api.FPDF_FFLDraw(document.form(), bitmap->handle(), page, 0, 0, width, height, 0, kFlags);
  return pixels;
}

// Renders every page under the engine lock, handing each to the encoder and writing the files
// that are done meanwhile. A page's pixels are made only once the encoder has room for them.
PdfOutcome render_pages(const ToImagesItem& item, PageEncoder& encoder,
                        const PdfProgress& progress, const std::atomic<bool>& cancel) {
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  auto document = open_pdf(*engine, item.input);
  if (!document) return Err{std::move(document).error()};
  const int pages = document->page_count();
  // The names were chosen for the pages counted when the job was started: a file replaced
  // since then is not this job's input any more.
  if (pages != static_cast<int64_t>(item.pages))
    return Err{changed_since_planned(item.input, pages, item.pages)};
  if (pages <= 0) return ok_unit;
  if (auto held = check_pages_held(*engine, *document, item.input); !held) return held;
  PageWriter writer(item, pages, progress, cancel);
  for (int i = 0; i < pages; ++i) {
    if (auto c = check_cancel(cancel); !c) return c;
    auto sized = size_page(*engine, *document, i, item);
    if (sized)
      while (!encoder.has_room(sized->bytes()))
        if (auto done = writer.write_done(encoder, true); !done) return done;
    auto pixels = sized ? render_page(*engine, *document, *sized)
                        : Result<PagePixels, std::string>(Err{std::move(sized).error()});
    if (!pixels) {
      // The pages before this one are written, as they would have been one by one.
      if (auto done = writer.write_all(encoder); !done) return done;
      return Err{std::move(pixels).error()};
    }
    encoder.give(std::move(pixels).value());
    if (auto done = writer.write_done(encoder, false); !done) return done;
  }
  // The last files are written before the lock is let go: the job's progress reaches its end
  // while the engine is still its own.
  return writer.write_all(encoder);
}

}  // namespace

PdfOutcome run_to_images(ToImagesItem item, const PdfProgress& progress,
                         const std::atomic<bool>& cancel) {
  // Pages in flight at most: one per encoder thread (the next page is rendered as soon as one
  // is written), and never more pixels together than one bitmap may take.
  const unsigned threads = page_encoder_threads(item.format);
  PageEncoder encoder(item.format, threads, std::max(threads, 1u), kBitmapBudget);
  return render_pages(item, encoder, progress, cancel);
}

}  // namespace tarvolin
