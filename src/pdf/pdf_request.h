#pragma once
// The request of start_pdf: one of seven operations tagged by "op", read from the page's JSON
// (object or array form) with the reader's own messages; its stored form; and page ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "naming/output_names.h"
#include "record_reader.h"

namespace tarvolin {

enum class PdfImageFormat { Png, Jpg };
enum class PdfPageSize { Fit, A4, Letter };
enum class PdfTextFormat { Txt, Html };

const char* image_format_text(PdfImageFormat format);  // "png", "jpg"
const char* page_size_text(PdfPageSize size);          // "fit", "a4", "letter"
const char* text_format_text(PdfTextFormat format);    // "txt", "html"

struct PdfMergeRequest {
  std::vector<std::string> inputs;
};
struct PdfSplitRequest {
  std::string input;
  std::optional<std::string> ranges;
};
struct PdfRotateRequest {
  std::string input;
  uint32_t degrees = 0;
  std::optional<std::string> pages;
};
struct PdfToImagesRequest {
  std::string input;
  PdfImageFormat format = PdfImageFormat::Png;
  uint32_t dpi = 150;
};
struct PdfFromImagesRequest {
  std::vector<std::string> inputs;
  PdfPageSize page_size = PdfPageSize::Fit;
};
struct PdfToWordRequest {
  std::string input;
};
struct PdfToTextRequest {
  std::string input;
  PdfTextFormat format = PdfTextFormat::Txt;
};

// In the order of the "op" texts: merge, split, rotate, toImages, fromImages, toWord, toText.
using PdfRequest = std::variant<PdfMergeRequest, PdfSplitRequest, PdfRotateRequest,
                                PdfToImagesRequest, PdfFromImagesRequest, PdfToWordRequest,
                                PdfToTextRequest>;

// The index into PdfRequest named by an "op" value, or the reader's message.
ReadResult<size_t> pdf_request_op(const nlohmann::json& op);
// Reads the argument "request"; the error is the reader's message (the detail of the
// invalid-arguments text).
ReadResult<PdfRequest> deserialize_pdf_request(const nlohmann::json& value);

// The stored form: members in ascending byte order of their keys. Optional page texts are
// written as given (the caller trims them first); every default is written out.
nlohmann::json pdf_request_json(const PdfRequest& request);
// "inputs": the path texts in order.
void write_inputs(nlohmann::json& object, const std::vector<std::string>& inputs);

// The page-range message for a document of `page_count` pages.
std::string page_ranges_message(uint32_t page_count);
// "1-3, 5, 8-" against `page_count` pages: the ranges in the order of the text, not merged.
ReadResult<std::vector<PageRange>> parse_page_ranges(std::string_view text, uint32_t page_count);

}  // namespace tarvolin
