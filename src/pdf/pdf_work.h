#pragma once
// The PDF work items that start_pdf builds and the job runner runs on the pool for blocking
// work, and what they all share: the cancellation check and saving a new document or file.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job.h"
#include "naming/output_names.h"
#include "pdf/pdf_engine.h"
#include "pdf/pdf_request.h"

namespace tarvolin {

using PdfProgress = PdfJob::Progress;
using PdfOutcome = Status<std::string>;

inline constexpr const char* kCancelledText = "cancelled";
inline constexpr const char* kSameNameExistsMessage =
    "A file with the same name already exists in the output folder.";

// "cancelled" once the flag is set.
PdfOutcome check_cancel(const std::atomic<bool>& cancel);

// "1 page", "2 pages".
std::string pages_text(int64_t count);
// A page count is only a number in the file: one that its pages do not bear out (a few hundred
// bytes claiming a million pages, a page tree that lists two and holds one) fails, naming the
// input, before anything is written, rather than ending with pages missing.
PdfOutcome check_pages_held(const EngineSession& engine, const PdfDocument& document,
                            const std::string& input);

// Writes a document to `file` as PDF 1.7. Any block that cannot be written fails the save with
// the system's reason, whatever PDFium answers. A file past 2 GiB gets its cross-reference table
// mended (xref_repair.h); one that cannot be mended fails the save.
PdfOutcome save_pdf_to(const EngineSession& engine, const PdfDocument& document,
                       OutputFile& file);
// Writes a document, one the program built or one it opened, to `output` as PDF 1.7, through a
// temporary that takes the name when complete (`files` records it). Refuses, touching nothing,
// when anything already exists at that path. Any block that cannot be written, or a file that
// cannot be completed, fails the save with the system's reason and leaves no temporary.
PdfOutcome save_new_pdf(const EngineSession& engine, const PdfDocument& document,
                        const std::filesystem::path& output, JobFiles& files);
// What the user's messages call a file ("Word file"). A type of its own, so that a noun never
// passes for a file's content, which is text too, nor the other way round.
struct FileNoun {
  explicit FileNoun(std::string_view noun) : text(noun) {}
  std::string_view text;
};
// Makes a new file at `output` the same way, filled by `fill`, whose error is the reason
// without the file's name, and does not look for the name first. The error is the user's
// message, which names the file as `noun` ("Couldn't create the {noun}: …").
PdfOutcome save_new_file(JobFiles& files, const std::filesystem::path& output, FileNoun noun,
                         const std::function<Status<std::string>(OutputFile&)>& fill);
// The same with `content` as the whole file.
PdfOutcome save_new_file(JobFiles& files, const std::filesystem::path& output,
                         std::string_view content, FileNoun noun = FileNoun("output file"));

// Every item carries the executable's folder (the engine is loaded from beside it on first use)
// and the record of the files its job makes.
struct MergeItem {
  std::filesystem::path exe_dir;
  std::vector<std::string> inputs;
  std::filesystem::path output;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};
struct SplitItem {
  std::filesystem::path exe_dir;
  std::string input;
  std::vector<PageRange> ranges;
  std::vector<std::filesystem::path> outputs;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};
struct RotateItem {
  std::filesystem::path exe_dir;
  std::string input;
  std::filesystem::path output;
  std::optional<std::vector<PageRange>> selection;  // absent: every page
  uint32_t degrees = 90;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};
struct ToImagesItem {
  std::filesystem::path exe_dir;
  std::string input;
  std::filesystem::path folder;
  std::string base;
  uint32_t dpi = 150;
  PdfImageFormat format = PdfImageFormat::Png;
  uint32_t pages = 0;  // the page count the names were chosen for
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
};
struct FromImagesItem {
  std::filesystem::path exe_dir;
  std::vector<std::string> inputs;
  std::filesystem::path output;
  PdfPageSize page_size = PdfPageSize::Fit;
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
  // What the pictures placed since the document was last written out may hold, four bytes a
  // pixel as PDFium keeps them, before it is written out again; a share of the memory available
  // when not set.
  std::optional<uint64_t> held_pixel_budget = std::nullopt;
  // Reads the memory the job may take, once the job holds the engine; what the system tells
  // (available_memory) when not set.
  std::function<uint64_t()> memory_available = nullptr;
};

PdfOutcome run_merge(MergeItem item, const PdfProgress& progress, const std::atomic<bool>& cancel);
PdfOutcome run_split(SplitItem item, const PdfProgress& progress, const std::atomic<bool>& cancel);
PdfOutcome run_rotate(RotateItem item, const PdfProgress& progress,
                      const std::atomic<bool>& cancel);
PdfOutcome run_to_images(ToImagesItem item, const PdfProgress& progress,
                         const std::atomic<bool>& cancel);
PdfOutcome run_from_images(FromImagesItem item, const PdfProgress& progress,
                           const std::atomic<bool>& cancel);

// The rotation a page gets: its own quarter turns (out of range counts as none) plus `degrees`.
int rotated_quarter_turns(int current, uint32_t degrees);
// Why a page is not rendered: its bitmap at this resolution would pass the bitmap budget.
std::string page_too_large_message(int page_number, uint32_t dpi);
// A page size in points times the scale, rounded half away from zero, saturated to int.
int pixel_extent(float points, float scale);

// The least that building one PDF from these images must hold, from their headers alone: the
// engine's own share and what the costliest picture holds at its peak as it goes in (its bitmap,
// with the decoder's working memory or the engine's copy of it). What the document written so
// far and the pictures placed since add is known only as the job runs. Images that cannot be
// read count nothing here; they fail in their turn.
uint64_t images_memory_estimate(const std::vector<std::string>& inputs);
// Why a job that needs `estimate` bytes is refused, for `available` bytes.
std::string images_memory_message(size_t images, uint64_t estimate, uint64_t available);

// The extension of a file name with A to Z lowered; empty when it has none (".png" has none).
// Chooses the image decoder, whatever the file holds.
std::string file_extension_lower(const std::string& path);

// Where an image of w × h points goes: the page size, the drawn size and the lower-left corner.
struct PagePlacement {
  float page_width, page_height, drawn_width, drawn_height, x, y;
};
PagePlacement place_image(PdfPageSize size, float w, float h);

// A work item as the PdfJob the queue runs: its run operation consumes the item.
template <class Item>
class PdfWorkItem final : public PdfJob {
 public:
  using RunFn = PdfOutcome (*)(Item, const PdfProgress&, const std::atomic<bool>&);
  PdfWorkItem(Item item, RunFn run) : item_(std::move(item)), run_(run) {}
  PdfOutcome run(const Progress& progress, const std::atomic<bool>& cancel) override {
    return run_(std::move(item_), progress, cancel);
  }

 private:
  Item item_;
  RunFn run_;
};

template <class Item>
std::unique_ptr<PdfJob> make_pdf_job(Item item, typename PdfWorkItem<Item>::RunFn run) {
  return std::make_unique<PdfWorkItem<Item>>(std::move(item), run);
}

}  // namespace tarvolin
