// PDF to images: every page rendered on white at the chosen resolution, with its annotations and
// form fields, then written as one PNG or JPEG file per page. Memory is bounded by one page.
#include <errno.h>

#include <cmath>
#include <limits>

#include "pdf/image_codec.h"
#include "pdf/pdf_work.h"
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

namespace {

std::string pages_text(int64_t count) {
  return std::to_string(count) + (count == 1 ? " page" : " pages");
}

std::string changed_since_planned(const std::string& input, int64_t found, uint32_t planned) {
  return display_name(input) + ": the file changed after the job was added (it has " +
         pages_text(found) + ", not " + pages_text(planned) + ").";
}

}  // namespace

PdfOutcome run_to_images(ToImagesItem item, const PdfProgress& progress,
                         const std::atomic<bool>& cancel) {
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  const pdfium::Api& api = engine->api();
  auto document = open_pdf(*engine, item.input);
  if (!document) return Err{std::move(document).error()};
  const int n = document->page_count();
  // The names were chosen for the pages counted when the job was started: a file replaced
  // since then is not this job's input any more.
  if (n != static_cast<int64_t>(item.pages))
    return Err{changed_since_planned(item.input, n, item.pages)};
  if (n <= 0) return ok_unit;
  // A page count is only a number in the file: one that its pages do not bear out (a few
  // hundred bytes claiming a million pages) fails before anything is written.
  if (n > 1 && !load_page(*engine, *document, n - 1))
    return Err{display_name(item.input) + ": the file is damaged: it lists " + pages_text(n) +
               " but page " + std::to_string(n) + " can't be read."};
  const uint32_t digits = page_digits(static_cast<uint32_t>(n));
  const float scale = static_cast<float>(item.dpi) / 72.0f;
  const std::string ext = image_format_text(item.format);
  constexpr int kFlags = pdfium::kRenderAnnot | pdfium::kRenderReverseByteOrder;

  for (int i = 0; i < n; ++i) {
    if (auto c = check_cancel(cancel); !c) return c;
    auto page = load_page(*engine, *document, i);
    if (!page) return Err{std::move(page).error()};
    const int width = pixel_extent(api.FPDF_GetPageWidthF(page->handle()), scale);
    const int height = pixel_extent(api.FPDF_GetPageHeightF(page->handle()), scale);
    auto bitmap = create_bitmap(*engine, width, height);
    if (!bitmap) return Err{std::move(bitmap).error()};
    api.FPDFBitmap_FillRect(bitmap->handle(), 0, 0, width, height, 0xFFFFFFFF);
    api.FPDF_RenderPageBitmap(bitmap->handle(), page->handle(), 0, 0, width, height, 0, kFlags);
    if (document->form())
      api.FPDF_FFLDraw(document->form(), bitmap->handle(), page->handle(), 0, 0, width, height,
                       0, kFlags);

    const RgbaView view{static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap->handle())),
                        static_cast<uint32_t>(api.FPDFBitmap_GetWidth(bitmap->handle())),
                        static_cast<uint32_t>(api.FPDFBitmap_GetHeight(bitmap->handle())),
                        static_cast<size_t>(api.FPDFBitmap_GetStride(bitmap->handle()))};
    const fs::path path =
        image_page_path(item.folder, item.base, static_cast<uint32_t>(i) + 1, digits, ext);
    const std::string exists =
        display_name(path.string()) + " already exists in the output folder.";
    if (path_has_entry(path)) return Err{exists};
    auto file = item.files->create(path);
    if (!file) return Err{"Couldn't save the image: " + system_error_text(file.error())};
    auto saved = item.format == PdfImageFormat::Jpg ? encode_jpeg_file(view, file->file(), 75)
                                                    : encode_png_file(view, file->file());
    if (!saved) return Err{"Couldn't save the image: " + saved.error()};
    if (auto committed = item.files->commit(*file); !committed)
      return Err{committed.error() == EEXIST
                     ? exists
                     : "Couldn't save the image: " + system_error_text(committed.error())};
    progress(static_cast<double>(i + 1) / static_cast<double>(n));
  }
  return ok_unit;
}

}  // namespace tarvolin
