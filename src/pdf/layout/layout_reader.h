#pragma once
// The layout analysis of a PDF: every page's characters and pictures read under the engine lock,
// then, without it, the lines, blocks and pages of the LayoutDoc the writers consume.

#include <atomic>
#include <filesystem>
#include <string>

#include "pdf/layout/layout_fonts.h"  // the bold and italic rules
#include "pdf/layout/layout_types.h"
#include "pdf/pdf_work.h"
#include "result.h"

namespace tarvolin {

inline constexpr const char* kScanMessage =
    "This PDF is a scan (pictures of pages), so it has no text to convert. Text recognition "
    "(OCR) is coming in a later version.";

// What is kept of a page's pictures: their pixels as PNG, or only their places (for outputs
// that show no pictures, where a picture still parts the paragraphs around it). Either way the
// same pictures are kept.
enum class LayoutPictures { Pixels, PlacesOnly };

// Reads and analyses `input`; progress goes up to 0.8. The error is the user's message, the scan
// message or "cancelled".
Result<LayoutDoc, std::string> analyze_layout(const std::filesystem::path& exe_dir,
                                              const std::filesystem::path& input,
                                              const PdfProgress& progress,
                                              const std::atomic<bool>& cancel,
                                              LayoutPictures pictures = LayoutPictures::Pixels);

}  // namespace tarvolin
