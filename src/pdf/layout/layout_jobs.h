#pragma once
// The work items behind the Word, text and web-page outputs: start_pdf builds them, the job
// runner runs them on the pool for blocking work like every other PDF work item.

#include <atomic>
#include <filesystem>
#include <string>

#include "pdf/pdf_work.h"

namespace tarvolin {

struct ToWordItem {
  std::filesystem::path exe_dir;  // the engine is loaded from beside it on first use
  std::string input;
  std::filesystem::path output;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};

struct ToTextItem {
  std::filesystem::path exe_dir;
  std::string input;
  std::filesystem::path output;
  PdfTextFormat format = PdfTextFormat::Txt;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};

// Analyses `input` and writes it as a Word document to `output` (`files` records it).
PdfOutcome pdf_to_word(const std::filesystem::path& exe_dir, const std::filesystem::path& input,
                       const std::filesystem::path& output, const PdfProgress& progress,
                       const std::atomic<bool>& cancel, JobFiles& files);
// The run operation of the "toWord" item.
PdfOutcome run_to_word(ToWordItem item, const PdfProgress& progress,
                       const std::atomic<bool>& cancel);
// The run operation of the "toText" item (plain text or web page).
PdfOutcome pdf_to_text(ToTextItem item, const PdfProgress& progress,
                       const std::atomic<bool>& cancel);

}  // namespace tarvolin
