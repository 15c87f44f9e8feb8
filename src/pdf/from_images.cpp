// Images to PDF: one page per PNG or JPEG image, the picture fitted to its page, the pixels handed
// to PDFium in BGRA order. The file is written only at the end.
#include <algorithm>

#include "pdf/image_codec.h"
#include "pdf/pdf_work.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnreadableImage = ": this image can't be read.";

// An image object that is not on a page yet; once inserted, the page owns it.
class LooseObject {
 public:
  LooseObject(const pdfium::Api& api, pdfium::PageObject object) : api_(&api), object_(object) {}
  LooseObject(const LooseObject&) = delete;
  LooseObject& operator=(const LooseObject&) = delete;
  ~LooseObject() {
    if (object_) api_->FPDFPageObj_Destroy(object_);
  }
  pdfium::PageObject get() const { return object_; }
  pdfium::PageObject release() { return std::exchange(object_, nullptr); }

 private:
  const pdfium::Api* api_;
  pdfium::PageObject object_;
};

Result<ImageDecoderPtr, std::string> open_by_extension(const std::string& path) {
  const std::string ext = file_extension_lower(path);
  if (ext == "png") return open_png_file(path);
  if (ext == "jpg" || ext == "jpeg") return open_jpeg_file(path);
  return Err{std::string("unsupported extension")};
}

// The decoded picture goes straight into the engine's bitmap, turned to B, G, R, A there: the
// pixels are held once on our side while the image object takes its own copy.
Status<std::string> attach_image(const EngineSession& engine, pdfium::PageObject object,
                                 ImageDecoder& decoder, const std::string& input) {
  const pdfium::Api& api = engine.api();
  auto bitmap = create_bitmap(engine, static_cast<int>(decoder.width()),
                              static_cast<int>(decoder.height()));
  if (!bitmap) return Err{std::move(bitmap).error()};
  const size_t stride = static_cast<size_t>(api.FPDFBitmap_GetStride(bitmap->handle()));
  const size_t rows = static_cast<size_t>(api.FPDFBitmap_GetHeight(bitmap->handle()));
  auto* buffer = static_cast<uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap->handle()));
  const size_t size = size_t{decoder.width()} * 4 * decoder.height();
  if (!buffer || stride * rows != size) return Err{pdf_unknown_error_message()};
  if (!decoder.decode_rgba(buffer, size)) return Err{display_name(input) + kUnreadableImage};
  for (size_t i = 0; i + 3 < size; i += 4) std::swap(buffer[i], buffer[i + 2]);
  if (!api.FPDFImageObj_SetBitmap(nullptr, 0, object, bitmap->handle()))
    return Err{pdf_unknown_error_message()};
  return ok_unit;
}

}  // namespace

std::string file_extension_lower(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

PagePlacement place_image(PdfPageSize size, float w, float h) {
  if (size == PdfPageSize::Fit) return {w, h, w, h, 0, 0};
  float page_w = size == PdfPageSize::A4 ? 595.0f : 612.0f;
  float page_h = size == PdfPageSize::A4 ? 842.0f : 792.0f;
  if (w > h) std::swap(page_w, page_h);
  const float s = std::min({(page_w - 72.0f) / w, (page_h - 72.0f) / h, 1.0f});
  const float drawn_w = w * s;
  const float drawn_h = h * s;
  return {page_w, page_h, drawn_w, drawn_h, (page_w - drawn_w) * 0.5f, (page_h - drawn_h) * 0.5f};
}

PdfOutcome run_from_images(FromImagesItem item, const PdfProgress& progress,
                           const std::atomic<bool>& cancel) {
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  const pdfium::Api& api = engine->api();
  auto document = create_pdf(*engine);
  if (!document) return Err{std::move(document).error()};
  const size_t n = item.inputs.size();
  for (size_t k = 0; k < n; ++k) {
    if (auto c = check_cancel(cancel); !c) return c;
    const std::string& input = item.inputs[k];
    auto decoder = open_by_extension(input);
    if (!decoder) return Err{display_name(input) + kUnreadableImage};
    const float w = static_cast<float>(std::max<uint32_t>((*decoder)->width(), 1)) * 0.75f;
    const float h = static_cast<float>(std::max<uint32_t>((*decoder)->height(), 1)) * 0.75f;
    const PagePlacement place = place_image(item.page_size, w, h);

    pdfium::Page raw_page =
        api.FPDFPage_New(document->handle(), document->page_count(), place.page_width,
                         place.page_height);
    if (!raw_page) return Err{pdf_unknown_error_message()};
    PdfPage page(api, raw_page);
    LooseObject object(api, api.FPDFPageObj_NewImageObj(document->handle()));
    if (!object.get()) return Err{pdf_unknown_error_message()};
    if (auto attached = attach_image(*engine, object.get(), **decoder, input); !attached)
      return attached;
    decoder->reset();
    api.FPDFPageObj_Transform(object.get(), place.drawn_width, 0, 0, place.drawn_height, 0, 0);
    api.FPDFPageObj_Transform(object.get(), 1, 0, 0, 1, place.x, place.y);
    api.FPDFPage_InsertObject(page.handle(), object.release());
    if (!api.FPDFPage_GenerateContent(page.handle())) return Err{pdf_unknown_error_message()};
    progress(static_cast<double>(k + 1) / static_cast<double>(n));
  }
  return save_new_pdf(*engine, *document, item.output, *item.files);
}

}  // namespace tarvolin
