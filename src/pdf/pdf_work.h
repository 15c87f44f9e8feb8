#pragma once
// The PDF work items that start_pdf builds and the job runner runs on the pool for blocking
// work, and what they all share: the cancellation check and saving a new document.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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

// Writes a document the program built to `output` as PDF 1.7, through a temporary that takes
// the name when complete (`files` records it). Refuses, touching nothing, when anything already
// exists at that path.
PdfOutcome save_new_pdf(const EngineSession& engine, const PdfDocument& document,
                        const std::filesystem::path& output, JobFiles& files);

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
