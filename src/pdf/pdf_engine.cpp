/*
 * Loads PDFium once per process and wraps its handles. load_pdf_engine finds the library, resolves
 * each function of TARVOLIN_PDFIUM_FUNCTIONS into a pdfium::Api and initialises PDFium;
 * get_pdf_engine keeps that outcome for the rest of the process; lock_pdf_engine wraps it in an
 * EngineSession that holds the engine mutex. Under such a session, open_pdf and create_pdf build
 * PdfDocument objects, and load_page and create_bitmap wrap pages and bitmaps that their
 * destructors release. Every failure becomes a user sentence from pdf_error_message, so callers
 * pass the text on unchanged.
 */
#include "pdf/pdf_engine.h"

#include <optional>

#include "platform/sys_error.h"

namespace tarvolin {

namespace {

// Indexed by the numeric value of PdfEngineError::Inner, so the order here must follow that enum's
// order.
constexpr const char* kInnerNames[] = {"Unknown",       "FileError",     "FormatError",
                                       "PasswordError", "SecurityError", "PageError"};

// Whether anything is at the path, links followed; a folder counts.
bool library_candidate_exists(const std::filesystem::path& path) {
  // A failure to read the status counts as nothing being there rather than as an error.
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

// Looks up each listed function by its own name; the first one the library lacks ends the load
// with an error naming it, so a partly resolved Api is never returned.
Result<pdfium::Api, std::string> resolve_functions(const LoadedLibrary& library) {
  pdfium::Api api;
#define TARVOLIN_PDFIUM_RESOLVE(name, ret, params)                                \
  api.name = reinterpret_cast<decltype(api.name)>(library.symbol(#name));         \
  if (!api.name) return Err{std::string("the library has no function " #name)};
  TARVOLIN_PDFIUM_FUNCTIONS(TARVOLIN_PDFIUM_RESOLVE)
#undef TARVOLIN_PDFIUM_RESOLVE
  return api;
}

// PDFium asks for the file block by block; each request is read at its offset from the open
// file, so the document is never read into memory as a whole.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  // Returns 1 when the whole block was read and 0 otherwise, which PDFium takes as a failed read.
  return static_cast<const InputFile*>(param)->read_at(position, buffer, size) ? 1 : 0;
}

}  // namespace

std::string PdfEngineError::text() const {
  if (kind == Kind::IoError) return "IoError";
  // For example, PasswordError gives "PdfiumLibraryInternalError(PasswordError)".
  return std::string("PdfiumLibraryInternalError(") + kInnerNames[static_cast<int>(inner)] + ")";
}

PdfEngineError::Inner inner_from_last_error(unsigned long code) {
  using Inner = PdfEngineError::Inner;
  // Any code not listed here, including success, maps to Unknown.
  switch (code) {
    case pdfium::kErrFile:
      return Inner::FileError;
    case pdfium::kErrFormat:
      return Inner::FormatError;
    case pdfium::kErrPassword:
      return Inner::PasswordError;
    case pdfium::kErrSecurity:
      return Inner::SecurityError;
    case pdfium::kErrPage:
      return Inner::PageError;
    default:
      return Inner::Unknown;
  }
}

std::string pdf_error_message(const PdfEngineError& error) {
  using Inner = PdfEngineError::Inner;
  // Only password, format and file errors get their own sentence; Unknown, SecurityError and
  // PageError fall through to the generic text, e.g. "PDF error:
  // PdfiumLibraryInternalError(Unknown)".
  if (error.kind == PdfEngineError::Kind::PdfiumLibraryInternalError) {
    if (error.inner == Inner::PasswordError) return "This PDF is protected with a password.";
    if (error.inner == Inner::FormatError || error.inner == Inner::FileError)
      return "This file is damaged or isn't a PDF.";
  } else {
    // Any IoError gets this one sentence whatever its errnum; pdf_io_error_message adds the
    // reason.
    return "Tarvolin can't read or write this file.";
  }
  return "PDF error: " + error.text();
}

std::string pdf_unknown_error_message() { return pdf_error_message(PdfEngineError::pdfium()); }

std::string pdf_io_error_message(int errnum) {
  // The final period is dropped so the system text can follow after ": ".
  std::string message = pdf_error_message(PdfEngineError::io(errnum));
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message + ": " + system_error_text(errnum);
}

Result<std::unique_ptr<PdfEngine>, std::string> load_pdf_engine(
    const std::filesystem::path& exe_dir) {
  // An empty folder, as engine_exe_dir gives when the executable can't be found, is treated like a
  // missing library.
  if (exe_dir.empty()) return Err{std::string(kEngineMissingMessage)};
  // Joined as written: "../Frameworks" is not normalised away.
  const std::filesystem::path candidates[] = {exe_dir / "../Frameworks" / kPdfLibraryName,
                                              exe_dir / kPdfLibraryName};
  for (const auto& path : candidates) {
    if (!library_candidate_exists(path)) continue;
    // The first candidate that exists is the library, whether or not it loads.
    auto library = LoadedLibrary::open(path);
    if (!library) return Err{"Cannot load the PDF engine: " + library.error()};
    auto api = resolve_functions(*library);
    if (!api) return Err{"Cannot load the PDF engine: " + api.error()};
    // Runs only once the library has loaded and every function has resolved, so PDFium is never
    // initialised behind an error.
    api->FPDF_InitLibrary();
    // PDFium is never shut down, so its module is never unloaded either.
    library->keep_loaded();
    return std::make_unique<PdfEngine>(*api);
  }
  return Err{std::string(kEngineMissingMessage)};
}

Result<PdfEngine*, std::string> get_pdf_engine(const std::filesystem::path& exe_dir) {
  // The engine is never released: PDFium is not shut down while the process runs.
  static std::mutex slot_mutex;
  // Heap-allocated and never freed, so the stored outcome is still there during static destruction
  // at process exit.
  static std::optional<Result<PdfEngine*, std::string>>* slot = nullptr;
  // The mutex is held through the load, so threads arriving during a first load wait and then
  // receive the same outcome.
  std::lock_guard lock(slot_mutex);
  // Only the first call's exe_dir is used; later calls get the stored result whatever folder they
  // pass.
  if (!slot) {
    auto loaded = load_pdf_engine(exe_dir);
    if (loaded)
      slot = new std::optional<Result<PdfEngine*, std::string>>(loaded->release());
    else
      slot = new std::optional<Result<PdfEngine*, std::string>>(Err{std::move(loaded).error()});
  }
  // Returns a copy of the stored Result; the engine pointer inside it stays valid for the life of
  // the process.
  return **slot;
}

Result<EngineSession, std::string> lock_pdf_engine(const std::filesystem::path& exe_dir) {
  auto engine = get_pdf_engine(exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  // Blocks until no other session holds the engine mutex; the mutex stays held until the
  // EngineSession is destroyed.
  return EngineSession(*engine);
}

PdfDocument::PdfDocument(PdfDocument&& other) noexcept
    : api_(other.api_),
      source_(std::move(other.source_)),
      form_info_(std::move(other.form_info_)),
      document_(other.document_),
      form_(other.form_) {
  // Nulling the moved-from handles leaves only one destructor to close them; source_ and
  // form_info_ move as pointers, so the addresses PDFium keeps stay valid.
  other.document_ = nullptr;
  other.form_ = nullptr;
}

PdfDocument::~PdfDocument() {
  // The form-fill environment is exited before its document is closed; the reverse order would
  // close the document under it.
  if (form_) api_->FPDFDOC_ExitFormFillEnvironment(form_);
  if (document_) api_->FPDF_CloseDocument(document_);
}

// May be negative when PDFium fails; probe_pdf clamps it to zero.
int PdfDocument::page_count() const { return api_->FPDF_GetPageCount(document_); }

Result<PdfDocument, std::string> open_pdf(const EngineSession& engine,
                                          const std::filesystem::path& path) {
  const pdfium::Api& api = engine.api();
  auto file = InputFile::open(path);
  // Any failure to open the input is reported as an IoError.
  if (!file) return Err{pdf_error_message(PdfEngineError::io(file.error()))};
  PdfDocument document(api);
  // The file and its access record live on the heap so that their addresses, which PDFium keeps,
  // survive moving the PdfDocument out in the Result.
  document.source_ = std::make_unique<PdfDocument::Source>(std::move(file).value());
  pdfium::FileAccess& access = document.source_->access;
  access.file_len = static_cast<unsigned long>(document.source_->file.length());
  access.get_block = read_block;
  access.param = &document.source_->file;
  document.document_ = api.FPDF_LoadCustomDocument(&access, nullptr);
  // The document built so far is destroyed on return; document_ and form_ are null, so its
  // destructor calls nothing in PDFium.
  if (!document.document_)
    return Err{pdf_error_message(
        PdfEngineError::pdfium(inner_from_last_error(api.FPDF_GetLastError())))};

  // PDFium keeps the address of the record for the life of the environment.
  document.form_info_ = std::make_unique<pdfium::FormFillInfo>();
  document.form_info_->version = 2;
  pdfium::FormHandle form =
      api.FPDFDOC_InitFormFillEnvironment(document.document_, document.form_info_.get());
  // The environment is kept only when FPDF_GetFormType reports a form; otherwise it is exited at
  // once and form() stays null.
  if (form) {
    if (api.FPDF_GetFormType(document.document_) != 0) {
      document.form_ = form;
    } else {
      api.FPDFDOC_ExitFormFillEnvironment(form);
    }
  }
  // Without an environment the record is no longer needed.
  if (!document.form_) document.form_info_.reset();
  return document;
}

Result<PdfDocument, std::string> create_pdf(const EngineSession& engine) {
  PdfDocument document(engine.api());
  document.document_ = engine.api().FPDF_CreateNewDocument();
  // A new document has no source file and no form environment.
  if (!document.document_) return Err{pdf_unknown_error_message()};
  return document;
}

Result<PdfPage, std::string> load_page(const EngineSession& engine, const PdfDocument& document,
                                       int index) {
  // A failed load gets the generic message whatever the reason, including an index out of range.
  pdfium::Page page = engine.api().FPDF_LoadPage(document.handle(), index);
  if (!page) return Err{pdf_unknown_error_message()};
  return PdfPage(engine.api(), page);
}

Result<PdfBitmap, std::string> create_bitmap(const EngineSession& engine, int width, int height) {
  // A null buffer with stride 0 lets PDFium allocate the pixel memory itself.
  return create_bitmap(engine, width, height, nullptr, 0);
}

Result<PdfBitmap, std::string> create_bitmap(const EngineSession& engine, int width, int height,
                                             uint8_t* buffer, int stride) {
  pdfium::Bitmap bitmap =
      engine.api().FPDFBitmap_CreateEx(width, height, pdfium::kBitmapBgra, buffer, stride);
  if (!bitmap) return Err{pdf_unknown_error_message()};
  return PdfBitmap(engine.api(), bitmap);
}

}  // namespace tarvolin
