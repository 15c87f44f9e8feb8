// Images to PDF: one page per PNG or JPEG image, the picture fitted to its page, the pixels handed
// to PDFium in BGRA order. The output is written only at the end; on the way, the document is
// written to a temporary beside it and read back from there whenever the pictures it holds
// unpacked would pass their budget, and the job is refused when what it must hold cannot fit.
#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <system_error>

#include "job_files.h"
#include "pdf/image_codec.h"
#include "pdf/pdf_work.h"
#include "platform/memory.h"
#include "platform/passed_fd.h"
#include "utf8.h"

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

// Why a picture was not placed: the user's message, or an allocation that was refused (the
// memory message is made by the caller, which knows the need).
struct AttachFailure {
  std::string text;
  bool out_of_memory = false;
};

// The decoded picture goes straight into the engine's bitmap, turned to B, G, R, A there: the
// pixels are held once on our side while the image object takes its own copy. The decoder, with
// what it holds besides the pixels, goes before the engine makes that copy.
Status<AttachFailure> attach_image(const EngineSession& engine, pdfium::PageObject object,
                                   ImageDecoderPtr decoder, const std::string& input) {
  const pdfium::Api& api = engine.api();
  const uint32_t width = decoder->width();
  const uint32_t height = decoder->height();
  // The size was checked against the decoding budget: a bitmap the engine cannot make is
  // memory it was refused.
  auto bitmap = create_bitmap(engine, static_cast<int>(width), static_cast<int>(height));
  if (!bitmap) return Err{AttachFailure{std::move(bitmap).error(), true}};
  const size_t stride = static_cast<size_t>(api.FPDFBitmap_GetStride(bitmap->handle()));
  const size_t rows = static_cast<size_t>(api.FPDFBitmap_GetHeight(bitmap->handle()));
  auto* buffer = static_cast<uint8_t*>(api.FPDFBitmap_GetBuffer(bitmap->handle()));
  const size_t size = size_t{width} * 4 * height;
  if (!buffer || stride * rows != size) return Err{AttachFailure{pdf_unknown_error_message()}};
  if (!decoder->decode_rgba(buffer, size))
    return Err{AttachFailure{display_name(input) + kUnreadableImage, decoder->out_of_memory()}};
  decoder.reset();
  for (size_t i = 0; i + 3 < size; i += 4) std::swap(buffer[i], buffer[i + 2]);
  if (!api.FPDFImageObj_SetBitmap(nullptr, 0, object, bitmap->handle()))
    return Err{AttachFailure{pdf_unknown_error_message()}};
  return ok_unit;
}

// The document built so far and the temporary it is read from, if it was written out. PDFium
// holds a new picture's pixels unpacked until the document is saved; written out and opened
// again, the document holds the pictures already placed only as the file has them, deflated,
// and only once the engine reads them (generating a page's content walks every object, and so
// does the final save).
class DocumentInProgress {
 public:
  explicit DocumentInProgress(PdfDocument document) { document_.emplace(std::move(document)); }
  const PdfDocument& get() const { return *document_; }
  // The size of the temporary it was last written to (none yet: 0). The engine ends up holding
  // about that much of it: the next save reads every object, and keeps what it read.
  uint64_t written_bytes() const { return written_bytes_; }

  // Writes the document to a new temporary beside `output` and opens it again from there; the
  // temporary it was read from until now goes.
  PdfOutcome write_out(const EngineSession& engine, const fs::path& output, JobFiles& files) {
    auto file = files.create(output);
    if (!file) return Err{pdf_io_error_message(file.error())};
    if (auto saved = save_pdf_to(engine, *document_, file->file()); !saved) return saved;
    std::error_code size_error;
    const uint64_t size =
        fs::file_size(own_descriptor_path(file->file().descriptor()), size_error);
    if (size_error) return Err{pdf_io_error_message(size_error.value())};
    // Read back through the descriptor it was written through, not by its name, which somebody
    // may have taken meanwhile.
    auto reopened = open_pdf(engine, own_descriptor_path(file->file().descriptor()));
    if (!reopened) return Err{std::move(reopened).error()};
    if (auto closed = file->file().close(); !closed)
      return Err{pdf_io_error_message(closed.error())};
    // The old document may still read from the old temporary: it is closed first.
    document_.reset();
    temporary_.reset();
    temporary_.emplace(std::move(*file));
    document_.emplace(std::move(*reopened));
    written_bytes_ = size;
    return ok_unit;
  }

 private:
  // Declared first so that the document, which reads from it, is closed before it goes.
  std::optional<StagedFile> temporary_;
  std::optional<PdfDocument> document_;
  uint64_t written_bytes_ = 0;
};

// What the job needs besides the pictures and the document: the engine's objects, the save's
// buffers, the decoders' tables and the chunks a PNG decoder may keep (kPngChunkCache).
constexpr uint64_t kEngineShare = uint64_t{64} * 1024 * 1024;

// What one picture costs: what the engine keeps of it once placed (its colour and its alpha
// mask, four bytes a pixel, unpacked until the document is saved), and what the job holds on
// top of what it held before while the picture goes in. That is the engine's bitmap (four bytes
// a pixel) and, at the peak, either the decoder's working memory as it fills the bitmap or what
// the engine builds as it takes its copy, whichever is more: the decoder is gone before the copy
// is made. Taking the copy holds five bytes a pixel besides the bitmap (measured with every kind
// of picture; the alpha mask is made twice over before one is kept).
struct PictureCost {
  uint64_t held = 0;
  uint64_t peak = 0;
};

PictureCost picture_cost(const ImageDecoder& decoder) {
  const uint64_t pixels = uint64_t{decoder.width()} * decoder.height();
  return {pixels * 4, pixels * 4 + std::max(decoder.working_bytes(), pixels * 5)};
}

// What the job holds, and when it writes the document out. Before each picture goes in, it must
// hold the document written so far, the pictures placed since, the new picture's peak (its
// bitmap with the decoder's working memory or the engine's copy) and the engine's share.
class MemoryPlan {
 public:
  MemoryPlan(uint64_t available, std::optional<uint64_t> held_budget)
      : available_(available),
        // A quarter of what is left beside the engine's share goes to the pictures held
        // unpacked; the rest is for the document they become and the picture being handed over.
        held_budget_(held_budget.value_or((available > kEngineShare ? available - kEngineShare
                                                                    : 0) /
                                          4)) {}
  uint64_t available() const { return available_; }

  // Whether to write the document out before the `next` picture goes in, `written` being
  // the document's size on disk. Past the budget it is due, but not before the pictures held
  // since outweigh the document already written: every write-out writes the whole document again,
  // and spaced so, all of them together write a small multiple of the final file (about twice
  // for photographs) however many pictures there are. Earlier only when the job would not fit
  // otherwise.
  bool write_out_due(uint64_t written, const PictureCost& next) const {
    if (held_ == 0) return false;
    return held_ + next.held > std::max(held_budget_, written) ||
           need(written, next) > available_;
  }
  // What the job holds while the `next` picture goes in.
  uint64_t need(uint64_t written, const PictureCost& next) const {
    return kEngineShare + written + held_ + next.peak;
  }
  void placed(uint64_t picture) { held_ += picture; }
  void written_out() { held_ = 0; }

 private:
  uint64_t available_;
  uint64_t held_budget_;
  uint64_t held_ = 0;  // the pictures placed since the document was last opened
};

}  // namespace

std::string file_extension_lower(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(std::string_view(name).substr(dot + 1));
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

uint64_t images_memory_estimate(const std::vector<std::string>& inputs) {
  uint64_t largest = 0;
  for (const std::string& input : inputs) {
    auto decoder = open_by_extension(input);
    if (decoder) largest = std::max(largest, picture_cost(**decoder).peak);
  }
  return kEngineShare + largest;
}

namespace {

std::string memory_text(uint64_t bytes) {
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  char text[32];
  if (bytes >= uint64_t{1} << 30)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / kGiB);
  else
    std::snprintf(text, sizeof text, "%llu MB",
                  static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
  return text;
}

}  // namespace

std::string images_memory_message(size_t images, uint64_t estimate, uint64_t available) {
  return std::to_string(images) + (images == 1 ? " image needs" : " images need") + " about " +
         memory_text(estimate) + " of memory to become one PDF, and " + memory_text(available) +
         " is available. Put fewer images into each PDF.";
}

namespace {

// The figures a refusal names: the need as far as the job knows it, and the memory there was.
struct MemoryFigures {
  uint64_t need = 0;
  std::optional<uint64_t> available;
};

uint64_t read_available(const FromImagesItem& item) {
  return item.memory_available ? item.memory_available() : available_memory();
}

PdfOutcome build_from_images(const FromImagesItem& item, const PdfProgress& progress,
                             const std::atomic<bool>& cancel, MemoryFigures& figures) {
  // PDFium keeps every picture it is given until the document is saved (deflated, once the
  // document is written out and read back): a job that cannot fit is refused, before anything is
  // decoded when even its largest picture cannot, rather than ended by the system half-way.
  const size_t n = item.inputs.size();
  figures.need = images_memory_estimate(item.inputs);
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  // Read only now: a job that waited for the engine behind another has what that one gave back.
  figures.available = read_available(item);
  MemoryPlan plan(*figures.available, item.held_pixel_budget);
  if (figures.need > plan.available())
    return Err{images_memory_message(n, figures.need, plan.available())};
  const pdfium::Api& api = engine->api();
  auto created = create_pdf(*engine);
  if (!created) return Err{std::move(created).error()};
  DocumentInProgress document(std::move(*created));
  for (size_t k = 0; k < n; ++k) {
    if (auto c = check_cancel(cancel); !c) return c;
    const std::string& input = item.inputs[k];
    auto decoder = open_by_extension(input);
    if (!decoder) return Err{display_name(input) + kUnreadableImage};
    const PictureCost picture = picture_cost(**decoder);
    if (plan.write_out_due(document.written_bytes(), picture)) {
      if (auto written = document.write_out(*engine, item.output, *item.files); !written)
        return written;
      plan.written_out();
    }
    figures.need = plan.need(document.written_bytes(), picture);
    if (figures.need > plan.available())
      return Err{images_memory_message(n, figures.need, plan.available())};
    plan.placed(picture.held);
    const float w = static_cast<float>(std::max<uint32_t>((*decoder)->width(), 1)) * 0.75f;
    const float h = static_cast<float>(std::max<uint32_t>((*decoder)->height(), 1)) * 0.75f;
    const PagePlacement place = place_image(item.page_size, w, h);

    pdfium::Page raw_page =
        api.FPDFPage_New(document.get().handle(), document.get().page_count(),
                         place.page_width, place.page_height);
    if (!raw_page) return Err{pdf_unknown_error_message()};
    PdfPage page(api, raw_page);
    LooseObject object(api, api.FPDFPageObj_NewImageObj(document.get().handle()));
    if (!object.get()) return Err{pdf_unknown_error_message()};
    if (auto attached = attach_image(*engine, object.get(), std::move(*decoder), input);
        !attached) {
      if (attached.error().out_of_memory)
        return Err{images_memory_message(n, figures.need, read_available(item))};
      return Err{std::move(attached).error().text};
    }
    api.FPDFPageObj_Transform(object.get(), place.drawn_width, 0, 0, place.drawn_height, 0, 0);
    api.FPDFPageObj_Transform(object.get(), 1, 0, 0, 1, place.x, place.y);
    api.FPDFPage_InsertObject(page.handle(), object.release());
    if (!api.FPDFPage_GenerateContent(page.handle())) return Err{pdf_unknown_error_message()};
    progress(static_cast<double>(k + 1) / static_cast<double>(n));
  }
  return save_new_pdf(*engine, document.get(), item.output, *item.files);
}

}  // namespace

PdfOutcome run_from_images(FromImagesItem item, const PdfProgress& progress,
                           const std::atomic<bool>& cancel) {
  MemoryFigures figures;
  try {
    return build_from_images(item, progress, cancel, figures);
  } catch (const std::bad_alloc&) {
    // Whatever allocation was refused, the document, the engine and the temporaries went as
    // the stack unwound: the job ends as one that does not fit.
    return Err{images_memory_message(item.inputs.size(), figures.need,
                                      figures.available.value_or(read_available(item)))};
  }
}

}  // namespace tarvolin
