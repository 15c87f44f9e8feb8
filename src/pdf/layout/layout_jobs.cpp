// The Word, text and web-page work items: the layout analysis, then the writer, which runs
// without the engine lock and no longer looks at the cancellation flag.
#include "pdf/layout/layout_jobs.h"

#include "pdf/layout/layout_reader.h"
#include "pdf/layout/text_writer.h"
#include "pdf/layout/word_writer.h"

namespace tarvolin {

PdfOutcome pdf_to_word(const std::filesystem::path& exe_dir, const std::filesystem::path& input,
                       const std::filesystem::path& output, const PdfProgress& progress,
                       const std::atomic<bool>& cancel, JobFiles& files) {
  auto doc = analyze_layout(exe_dir, input, progress, cancel);
  if (!doc) return Err{std::move(doc).error()};
  if (auto written = write_word_file(*doc, output, files); !written) return written;
  progress(1.0);
  return ok_unit;
}

PdfOutcome run_to_word(ToWordItem item, const PdfProgress& progress,
                       const std::atomic<bool>& cancel) {
  return pdf_to_word(item.exe_dir, item.input, item.output, progress, cancel, *item.files);
}

PdfOutcome pdf_to_text(ToTextItem item, const PdfProgress& progress,
                       const std::atomic<bool>& cancel) {
  // Plain text shows no pictures: only where they stand counts.
  auto doc = analyze_layout(item.exe_dir, item.input, progress, cancel,
                            item.format == PdfTextFormat::Html ? LayoutPictures::Pixels
                                                               : LayoutPictures::PlacesOnly);
  if (!doc) return Err{std::move(doc).error()};
  const std::string content = item.format == PdfTextFormat::Html
                                  ? render_html(*doc, html_title(item.input))
                                  : render_text(*doc);
  if (auto written = save_new_file(*item.files, item.output, content); !written) return written;
  progress(1.0);
  return ok_unit;
}

}  // namespace tarvolin
