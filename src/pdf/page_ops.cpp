// Merge, split and rotate. Merge and split build new documents from pages copied out of their
// inputs; rotate saves its input document with some pages' rotation changed. Each saves to a path
// that must still be free; inputs are only read.
#include <cmath>
#include <limits>
#include <numeric>

#include "pdf/pdf_work.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// Copies pages first..last (0-based, inclusive) of `source` into `dest` at `at`, in one call.
PdfOutcome copy_pages(const EngineSession& engine, const PdfDocument& dest,
                      const PdfDocument& source, int first, int last, int at) {
  std::vector<int> indices(static_cast<size_t>(last - first + 1));
  std::iota(indices.begin(), indices.end(), first);
  if (!engine.api().FPDF_ImportPagesByIndex(dest.handle(), source.handle(), indices.data(),
                                            static_cast<unsigned long>(indices.size()), at))
    return Err{pdf_unknown_error_message()};
  return ok_unit;
}

// Every page of `source`; a document without pages is asked for its page 0, which PDFium refuses.
PdfOutcome copy_all_pages(const EngineSession& engine, const PdfDocument& dest,
                          const PdfDocument& source) {
  const int count = source.page_count();
  return copy_pages(engine, dest, source, 0, count > 0 ? count - 1 : 0, dest.page_count());
}

bool selected(const std::optional<std::vector<PageRange>>& selection, uint32_t page) {
  if (!selection) return true;
  for (const PageRange& range : *selection)
    if (range.first <= page && page <= range.last) return true;
  return false;
}

}  // namespace

PdfOutcome check_cancel(const std::atomic<bool>& cancel) {
  if (cancel.load()) return Err{std::string(kCancelledText)};
  return ok_unit;
}

std::string pages_text(int64_t count) {
  return std::to_string(count) + (count == 1 ? " page" : " pages");
}

PdfOutcome check_pages_held(const EngineSession& engine, const PdfDocument& document,
                            const std::string& input) {
  const int pages = document.page_count();
  if (pages <= 0 || load_page(engine, document, pages - 1)) return ok_unit;
  return Err{display_name(input) + ": the file is damaged: it lists " + pages_text(pages) +
             " but page " + std::to_string(pages) + " can't be read."};
}

int rotated_quarter_turns(int current, uint32_t degrees) {
  const uint32_t r = (current >= 0 && current <= 3) ? static_cast<uint32_t>(current) : 0;
  switch ((r * 90 + degrees) % 360) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

PdfOutcome run_merge(MergeItem item, const PdfProgress& progress,
                     const std::atomic<bool>& cancel) {
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  auto dest = create_pdf(*engine);
  if (!dest) return Err{std::move(dest).error()};
  const size_t n = item.inputs.size();
  for (size_t k = 0; k < n; ++k) {
    if (auto c = check_cancel(cancel); !c) return c;
    auto input = open_pdf(*engine, item.inputs[k]);
    if (!input) return Err{display_name(item.inputs[k]) + ": " + input.error()};
    if (auto held = check_pages_held(*engine, *input, item.inputs[k]); !held) return held;
    if (auto copied = copy_all_pages(*engine, *dest, *input); !copied) return copied;
    progress(static_cast<double>(k + 1) / static_cast<double>(n));
  }
  return save_new_pdf(*engine, *dest, item.output, *item.files);
}

PdfOutcome run_split(SplitItem item, const PdfProgress& progress,
                     const std::atomic<bool>& cancel) {
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  auto input = open_pdf(*engine, item.input);
  if (!input) return Err{std::move(input).error()};
  if (auto held = check_pages_held(*engine, *input, item.input); !held) return held;
  const size_t parts = std::min(item.ranges.size(), item.outputs.size());
  for (size_t k = 0; k < parts; ++k) {
    if (auto c = check_cancel(cancel); !c) return c;
    auto part = create_pdf(*engine);
    if (!part) return Err{std::move(part).error()};
    const PageRange& range = item.ranges[k];
    auto copied = copy_pages(*engine, *part, *input, static_cast<int>(range.first) - 1,
                             static_cast<int>(range.last) - 1, 0);
    if (!copied) return copied;
    if (auto saved = save_new_pdf(*engine, *part, item.outputs[k], *item.files); !saved)
      return saved;
    progress(static_cast<double>(k + 1) / static_cast<double>(item.ranges.size()));
  }
  return ok_unit;
}

PdfOutcome run_rotate(RotateItem item, const PdfProgress&, const std::atomic<bool>&) {
  // A rotation is not interrupted: it runs to the end and the runner decides what stays.
  auto engine = lock_pdf_engine(item.exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  auto input = open_pdf(*engine, item.input);
  if (!input) return Err{std::move(input).error()};
  if (auto held = check_pages_held(*engine, *input, item.input); !held) return held;
  // The opened document itself is saved, so its outline, page labels, document information,
  // named destinations and form fields stay; only PDFium's copy of it changes, never the file.
  const int count = input->page_count();
  for (int i = 0; i < count; ++i) {
    if (!selected(item.selection, static_cast<uint32_t>(i) + 1)) continue;
    auto page = load_page(*engine, *input, i);
    if (!page) return Err{std::move(page).error()};
    const int current = engine->api().FPDFPage_GetRotation(page->handle());
    engine->api().FPDFPage_SetRotation(page->handle(),
                                       rotated_quarter_turns(current, item.degrees));
  }
  return save_new_pdf(*engine, *input, item.output, *item.files);
}

}  // namespace tarvolin
