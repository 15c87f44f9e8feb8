#pragma once
// The PDF engine: PDFium, loaded at run time once per process from "../Frameworks" or the
// executable's folder, behind one process-wide lock. Every use of the library goes through a
// held EngineSession, taken on the pool for blocking work only.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "pdf/pdfium_api.h"
#include "platform/file.h"
#include "platform/library.h"
#include "result.h"

namespace tarvolin {

inline constexpr const char* kEngineMissingMessage =
    "The PDF engine is missing. Reinstall Tarvolin.";
inline constexpr const char* kPdfLibraryName = "libpdfium.so";

// The error of an engine call: PDFium reported a failure (with its inner kind), or our own
// access to a file failed.
struct PdfEngineError {
  enum class Kind { PdfiumLibraryInternalError, IoError };
  enum class Inner { Unknown, FileError, FormatError, PasswordError, SecurityError, PageError };
  Kind kind = Kind::PdfiumLibraryInternalError;
  Inner inner = Inner::Unknown;
  int errnum = 0;  // for IoError

  static PdfEngineError pdfium(Inner inner = Inner::Unknown) {
    return {Kind::PdfiumLibraryInternalError, inner, 0};
  }
  static PdfEngineError io(int errnum) { return {Kind::IoError, Inner::Unknown, errnum}; }
  // "PdfiumLibraryInternalError(FormatError)", "IoError".
  std::string text() const;
};

// The inner kind of an FPDF_GetLastError code.
PdfEngineError::Inner inner_from_last_error(unsigned long code);

// The sentence the user sees for an engine error.
std::string pdf_error_message(const PdfEngineError& error);
// The message of a PDFium failure without a more precise kind.
std::string pdf_unknown_error_message();
// The message of an IoError followed by the system's reason: a write that failed part-way says
// why ("No space left on device"), which the bare message would not.
std::string pdf_io_error_message(int errnum);

class PdfEngine {
 public:
  explicit PdfEngine(pdfium::Api api) : api_(api) {}
  const pdfium::Api& api() const { return api_; }
  std::mutex& lock() { return lock_; }

 private:
  pdfium::Api api_;
  std::mutex lock_;
};

// Finds and loads the library and resolves every function; the error is the user message.
// Initialises PDFium on success. Only get_pdf_engine calls it in the program.
Result<std::unique_ptr<PdfEngine>, std::string> load_pdf_engine(
    const std::filesystem::path& exe_dir);

// The process's engine: the first call loads it from `exe_dir`; every later call, from any
// thread, returns the same outcome (a failed load is never retried).
Result<PdfEngine*, std::string> get_pdf_engine(const std::filesystem::path& exe_dir);

// The engine with its lock held: the prologue of every engine user. Declared before the
// documents it opens, so they are closed before the lock is released.
class EngineSession {
 public:
  const pdfium::Api& api() const { return engine_->api(); }
 private:
  friend Result<EngineSession, std::string> lock_pdf_engine(const std::filesystem::path&);
  explicit EngineSession(PdfEngine* engine) : engine_(engine), hold_(engine->lock()) {}
  PdfEngine* engine_;
  std::unique_lock<std::mutex> hold_;
};

// get_pdf_engine, then the engine lock; the error is the load error text, unchanged.
Result<EngineSession, std::string> lock_pdf_engine(const std::filesystem::path& exe_dir);

// An open or newly created document. Owns the input file PDFium reads from and, when the
// document holds an interactive form, the form-fill environment, released before the document.
class PdfDocument {
 public:
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) = delete;
  ~PdfDocument();

  pdfium::Document handle() const { return document_; }
  // Null when the document has no interactive form.
  pdfium::FormHandle form() const { return form_; }
  int page_count() const;

 private:
  friend Result<PdfDocument, std::string> open_pdf(const EngineSession&,
                                                   const std::filesystem::path&);
  friend Result<PdfDocument, std::string> create_pdf(const EngineSession&);
  // The open input and the access record PDFium reads it through; both outlive the document.
  struct Source {
    explicit Source(InputFile f) : file(std::move(f)) {}
    InputFile file;
    pdfium::FileAccess access{};
  };
  explicit PdfDocument(const pdfium::Api& api) : api_(&api) {}
  const pdfium::Api* api_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<pdfium::FormFillInfo> form_info_;
  pdfium::Document document_ = nullptr;
  pdfium::FormHandle form_ = nullptr;
};

// Opens a PDF for reading; the error is the user message (pdf_error_message).
Result<PdfDocument, std::string> open_pdf(const EngineSession& engine,
                                          const std::filesystem::path& path);
// A new empty document; the error is the user message.
Result<PdfDocument, std::string> create_pdf(const EngineSession& engine);

// A loaded page, closed when its owner ends.
class PdfPage {
 public:
  PdfPage(const pdfium::Api& api, pdfium::Page page) : api_(&api), page_(page) {}
  PdfPage(PdfPage&& other) noexcept : api_(other.api_), page_(other.page_) { other.page_ = nullptr; }
  PdfPage& operator=(PdfPage&&) = delete;
  ~PdfPage() {
    if (page_) api_->FPDF_ClosePage(page_);
  }
  pdfium::Page handle() const { return page_; }

 private:
  const pdfium::Api* api_;
  pdfium::Page page_;
};

// Loads page `index`; the error is the user message.
Result<PdfPage, std::string> load_page(const EngineSession& engine, const PdfDocument& document,
                                       int index);

// A PDFium bitmap, destroyed when its owner ends.
class PdfBitmap {
 public:
  PdfBitmap(const pdfium::Api& api, pdfium::Bitmap bitmap) : api_(&api), bitmap_(bitmap) {}
  PdfBitmap(PdfBitmap&& other) noexcept : api_(other.api_), bitmap_(other.bitmap_) {
    other.bitmap_ = nullptr;
  }
  PdfBitmap& operator=(PdfBitmap&&) = delete;
  ~PdfBitmap() {
    if (bitmap_) api_->FPDFBitmap_Destroy(bitmap_);
  }
  pdfium::Bitmap handle() const { return bitmap_; }

 private:
  const pdfium::Api* api_;
  pdfium::Bitmap bitmap_;
};

// What one rendered bitmap may take: an A0 page at 300 dpi (9933 × 14043 pixels) fits, a page
// of 5,500 points a side at that resolution (over 2 GB) does not.
inline constexpr uint64_t kBitmapBudget = uint64_t{640} * 1024 * 1024;
// Whether a BGRA bitmap of width × height pixels stays within `budget` bytes.
inline bool bitmap_fits(uint64_t width, uint64_t height, uint64_t budget = kBitmapBudget) {
  return width * height <= budget / 4;
}

// A BGRA bitmap that PDFium allocates; the error is the message of an unknown PDFium failure.
Result<PdfBitmap, std::string> create_bitmap(const EngineSession& engine, int width, int height);
// A BGRA bitmap over the caller's buffer of `stride` × height bytes, which outlives it.
Result<PdfBitmap, std::string> create_bitmap(const EngineSession& engine, int width, int height,
                                             uint8_t* buffer, int stride);

}  // namespace tarvolin
