// Saving what a PDF job makes: a document through PDFium's write callback, or a file's content,
// each through a temporary that takes its name when complete and never replaces anything.
#include <functional>

#include "pdf/pdf_work.h"
#include "pdf/xref_repair.h"
#include "platform/sys_error.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// The file sink handed to PDFium: its header must come first, PDFium passes it back to us.
// PDFium does not hear of every refused block (the one it still holds when the document ends is
// written without its answer being looked at), so the sink keeps the first failure for the saver.
struct FileSink {
  pdfium::FileWrite header;
  OutputFile* file;
  int error = 0;  // errno of the first write that failed
  uint64_t written = 0;
};

int write_block(pdfium::FileWrite* self, const void* data, unsigned long size) {
  auto* sink = reinterpret_cast<FileSink*>(self);
  // After a lost block nothing more is of use: the file is already not the document.
  if (sink->error) return 0;
  if (auto written = sink->file->write_all(data, size); !written) {
    sink->error = written.error();
    return 0;
  }
  sink->written += size;
  return 1;
}

}  // namespace

PdfOutcome save_pdf_to(const EngineSession& engine, const PdfDocument& document,
                       OutputFile& file) {
  FileSink sink{{1, write_block}, &file};
  const bool saved = engine.api().FPDF_SaveWithVersion(document.handle(), &sink.header, 0, 17);
  // Whatever PDFium answers, a block that did not reach the file fails the save.
  if (sink.error) return Err{pdf_io_error_message(sink.error)};
  if (!saved) return Err{pdf_unknown_error_message()};
  // Past 2 GiB the engine's cross-reference offsets wrap: mended here, before the file is named.
  return mend_large_pdf(file, sink.written);
}

PdfOutcome save_new_pdf(const EngineSession& engine, const PdfDocument& document,
                        const fs::path& output, JobFiles& files) {
  if (path_has_entry(output)) return Err{std::string(kSameNameExistsMessage)};
  const NewFileErrors<std::string> errors{
      [](int error) { return pdf_error_message(PdfEngineError::io(error)); },
      std::string(kSameNameExistsMessage),
      [](int error) { return pdf_io_error_message(error); }};
  return write_new_file(files, output, errors,
                        [&](OutputFile& file) { return save_pdf_to(engine, document, file); });
}

PdfOutcome save_new_file(JobFiles& files, const fs::path& output, FileNoun noun,
                         const std::function<Status<std::string>(OutputFile&)>& fill) {
  const std::string cannot_write = "Couldn't write the " + std::string(noun.text) + ": ";
  const NewFileErrors<std::string> errors{
      [&](int error) {
        return "Couldn't create the " + std::string(noun.text) + ": " + system_error_text(error);
      },
      std::string(kSameNameExistsMessage),
      [&](int error) { return cannot_write + system_error_text(error); }};
  return write_new_file(files, output, errors, [&](OutputFile& file) -> PdfOutcome {
    if (auto filled = fill(file); !filled) return Err{cannot_write + filled.error()};
    return ok_unit;
  });
}

PdfOutcome save_new_file(JobFiles& files, const fs::path& output, std::string_view content,
                         FileNoun noun) {
  return save_new_file(files, output, noun, [content](OutputFile& file) -> PdfOutcome {
    if (auto written = file.write_all(content.data(), content.size()); !written)
      return Err{system_error_text(written.error())};
    return ok_unit;
  });
}

}  // namespace tarvolin
