/*
 * Runs one PDF command: start_pdf counts the pages of the PDFs the request reads on a blocking
 * task, then plan_pdf_job checks the request against those counts and builds the job spec, which
 * is queued only when nothing failed. check_operation validates by variant index (0 merge, 1
 * split, 2 rotate, 3 to images, 4 from images, then the rest) and returns the request with its
 * resolved values, such as trimmed ranges and the fallback dpi, plus the parsed ranges. Output
 * names are chosen against the names other jobs hold, and the chosen ones pass on with the job's
 * outputs.
 */
#include "pdf/start_pdf.h"

#include <algorithm>

#include "job_queue.h"
#include "media/convert.h"
#include "media/convert_plan.h"
#include "naming/reserved_paths.h"
#include "pdf/layout/layout_jobs.h"
#include "pdf/pdf_probe.h"
#include "pdf/pdf_work.h"
#include "runtime/blocking_task.h"
#include "runtime/runtime.h"
#include "utf8.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// Used by to-images and by the remaining operations, which all need at least one page.
constexpr const char* kNoPagesMessage = "This PDF has no pages.";

// The PDFs whose pages start_pdf counts.
std::vector<std::string> pdfs_to_count(const PdfRequest& request) {
  // Merge counts every input, from-images counts none (so `counts` arrives empty and the page
  // count reads as 0), and every other operation counts its single input.
  return std::visit(
      [](const auto& r) -> std::vector<std::string> {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, PdfMergeRequest>) return r.inputs;
        else if constexpr (std::is_same_v<T, PdfFromImagesRequest>) return {};
        else return {r.input};
      },
      request);
}

const std::string& first_input(const PdfRequest& request) {
  // Merge and from-images take the first of their inputs; plan_pdf_job calls this only after
  // check_operation has refused empty lists, so front() always has an element.
  return std::visit(
      [](const auto& r) -> const std::string& {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, PdfMergeRequest> || std::is_same_v<T, PdfFromImagesRequest>)
          return r.inputs.front();
        else return r.input;
      },
      request);
}

// A regular file, links followed; a folder does not count.
bool is_existing_file(const std::string& path) {
  // An embedded NUL cannot be part of a file name, so such a path is refused before it reaches the
  // filesystem.
  if (path.find('\0') != std::string::npos) return false;
  // The error_code overload turns a missing path or a permission error into false instead of an
  // exception.
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec);
}

// "ranges" and "pages": trimmed, and absent when blank.
std::optional<std::string> trimmed_ranges(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_white_space(*text);
  // "  1-3 " becomes "1-3", while an all-blank text becomes absent and means every page.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Any other dpi is not an error: check_operation replaces it with 150.
bool is_allowed_dpi(uint32_t dpi) {
  return dpi == 72 || dpi == 96 || dpi == 150 || dpi == 200 || dpi == 300;
}

AppError msg(std::string text) { return AppError::msg(std::move(text)); }

// What the operation checks produce before the outputs are chosen.
struct Checked {
  PdfRequest stored;  // with the resolved values
  // Filled only for split; `selection` only for rotate, where absent means every page.
  std::vector<PageRange> ranges;
  std::optional<std::vector<PageRange>> selection;
};

AppResult<Checked> check_operation(const PdfRequest& request, const std::vector<uint32_t>& counts) {
  // Outside merge there is one counted PDF; for merge this is the first input's count and goes
  // unused, and with empty counts it is 0.
  const uint32_t pages = counts.empty() ? 0 : counts.front();
  // Starts with the request unchanged; split, rotate and to-images replace `stored` with their
  // adjusted copy.
  Checked out{request, {}, std::nullopt};
  switch (request.index()) {
    case 0: {
      const auto& r = std::get<PdfMergeRequest>(request);
      if (r.inputs.size() < 2) return Err{msg("Add at least two PDF files to merge.")};
      if (r.inputs.size() > kMaxPdfMergeInputs)
        return Err{msg("You can merge up to 500 files at once.")};
      break;
    }
    case 1: {
      auto r = std::get<PdfSplitRequest>(request);
      if (pages < 2) return Err{msg("This PDF has only one page, so there's nothing to split.")};
      r.ranges = trimmed_ranges(r.ranges);
      if (r.ranges) {
        auto parsed = parse_page_ranges(*r.ranges, pages);
        if (!parsed) return Err{msg(parsed.error())};
        out.ranges = std::move(parsed).value();
      } else {
        // The loop stops once one range past the limit exists, so a 5000-page file builds 1001
        // ranges rather than 5000 and then fails the check below.
        for (uint32_t p = 1; p <= pages && out.ranges.size() <= kMaxSplitParts; ++p)
          out.ranges.push_back(PageRange{p, p});
      }
      if (out.ranges.size() > kMaxSplitParts)
        return Err{msg("That would create more than 1,000 files. Use page ranges instead.")};
      out.stored = r;
      break;
    }
    case 2: {
      auto r = std::get<PdfRotateRequest>(request);
      if (r.degrees != 90 && r.degrees != 180 && r.degrees != 270)
        return Err{msg("Rotate by 90, 180 or 270 degrees.")};
      r.pages = trimmed_ranges(r.pages);
      if (r.pages) {
        auto parsed = parse_page_ranges(*r.pages, pages);
        if (!parsed) return Err{msg(parsed.error())};
        out.selection = std::move(parsed).value();
      }
      out.stored = r;
      break;
    }
    case 3: {
      auto r = std::get<PdfToImagesRequest>(request);
      // The dpi is resolved before the page check, so 600 is stored as 150.
      if (!is_allowed_dpi(r.dpi)) r.dpi = 150;
      if (pages == 0) return Err{msg(kNoPagesMessage)};
      out.stored = r;
      break;
    }
    case 4: {
      const auto& r = std::get<PdfFromImagesRequest>(request);
      if (r.inputs.empty()) return Err{msg("Add at least one image.")};
      // The extension test is case-insensitive, and the first image that fails it is named in the
      // message; this runs before the count limit is checked.
      for (const std::string& image : r.inputs) {
        const std::string ext = file_extension_lower(image);
        if (ext != "png" && ext != "jpg" && ext != "jpeg") {
          const std::string name = utf8_lossy(fs::path(image).filename().string());
          return Err{msg("\u201c" + name + "\u201d isn't a PNG or JPG image.")};
        }
      }
      if (r.inputs.size() > kMaxImagesToPdf)
        return Err{msg("You can combine up to 500 images at once.")};
      break;
    }
    default:
      // To-word and to-text: only an empty document is refused.
      if (pages == 0) return Err{msg(kNoPagesMessage)};
      break;
  }
  return out;
}

}  // namespace

AppResult<JobSpec> plan_pdf_job(const PdfRequest& request, const std::vector<uint32_t>& counts,
                                const Settings& settings, const fs::path& exe_dir,
                                std::shared_ptr<HeldNames> held) {
  // The operation's checks come before the existence test, so an invalid request reports its own
  // message even when the file is gone.
  auto checked = check_operation(request, counts);
  if (!checked) return Err{std::move(checked).error()};

  const std::string& input = first_input(request);
  if (!is_existing_file(input))
    return Err{msg(display_name(input) + ": the file was moved or deleted.")};

  // Outputs go to the configured folder when one is set, else beside the first input.
  const fs::path folder =
      settings.output_dir ? fs::path(*settings.output_dir) : fs::path(input).parent_path();
  std::string stem = file_stem_text(input);
  if (stem.empty()) stem = "document";
  const std::string name = display_name(input);
  // The names chosen below are checked against `reserved`, which draws on `held`; hand_over at the
  // end ties them to the job's outputs.
  ReservedPaths reserved(std::move(held));
  const uint32_t pages = counts.empty() ? 0 : counts.front();

  JobSpec spec;
  spec.input = input;
  spec.target = "pdf";
  // Built from the checked copy, so the queued request records trimmed ranges and the fallback dpi
  // instead of the raw values.
  spec.request = pdf_request_json(checked->stored);
  // Merge, from-images, to-word and to-text read the original request, whose stored copy is
  // unchanged; split, rotate and to-images read the stored copy for its resolved values.
  switch (request.index()) {
    case 0: {
      const auto& r = std::get<PdfMergeRequest>(request);
      spec.outputs.paths = {unique_output_path(folder, stem + " merged", "pdf", reserved)};
      // Three inputs give "<name> + 2 more (merged)".
      spec.name = name + " + " + std::to_string(r.inputs.size() - 1) + " more (merged)";
      spec.work = make_pdf_job(
          MergeItem{exe_dir, r.inputs, spec.outputs.paths[0], spec.outputs.files}, run_merge);
      break;
    }
    case 1: {
      const auto& r = std::get<PdfSplitRequest>(checked->stored);
      // One output path per parsed range, in range order.
      spec.outputs.paths = split_output_path(checked->ranges, folder, stem, reserved);
      spec.name = name + " (split into " + std::to_string(spec.outputs.paths.size()) + ")";
      spec.work = make_pdf_job(
          SplitItem{exe_dir, r.input, checked->ranges, spec.outputs.paths, spec.outputs.files},
          run_split);
      break;
    }
    case 2: {
      const auto& r = std::get<PdfRotateRequest>(checked->stored);
      spec.outputs.paths = {unique_output_path(folder, stem + " rotated", "pdf", reserved)};
      spec.name = name + " (rotated " + std::to_string(r.degrees) + "\u00b0)";
      spec.work = make_pdf_job(
          RotateItem{exe_dir, r.input, spec.outputs.paths[0], checked->selection, r.degrees,
                     spec.outputs.files},
          run_rotate);
      break;
    }
    case 3: {
      const auto& r = std::get<PdfToImagesRequest>(checked->stored);
      const std::string ext = image_format_text(r.format);
      // Page images are planned as folder, base, count and extension rather than listed paths; the
      // same base and count go to the work item, which refuses to run if the file no longer has
      // that many pages.
      const std::string base = image_base_name(folder, stem, pages, ext, reserved);
      spec.outputs.page_images = PageImagePlan{folder, base, pages, ext};
      // One page reads "(1 page)", twelve read "(12 pages)".
      spec.name = name + " (" + std::to_string(pages) + " page" + (pages == 1 ? "" : "s") + ")";
      // The target becomes the image extension instead of "pdf".
      spec.target = ext;
      spec.work = make_pdf_job(ToImagesItem{exe_dir, r.input, folder, base, r.dpi, r.format,
                                            pages, spec.outputs.files},
                               run_to_images);
      break;
    }
    case 4: {
      const auto& r = std::get<PdfFromImagesRequest>(request);
      spec.outputs.paths = {unique_output_path(folder, stem, "pdf", reserved)};
      // A single image is named alone; three give "<name> + 2 more images".
      spec.name = r.inputs.size() == 1
                      ? name
                      : name + " + " + std::to_string(r.inputs.size() - 1) + " more images";
      spec.work =
          make_pdf_job(FromImagesItem{exe_dir, r.inputs, spec.outputs.paths[0], r.page_size,
                                      spec.outputs.files},
                       run_from_images);
      break;
    }
    case 5: {
      const auto& r = std::get<PdfToWordRequest>(request);
      spec.outputs.paths = {unique_output_path(folder, stem, "docx", reserved)};
      spec.name = name;
      spec.target = "docx";
      spec.work = make_pdf_job(
          ToWordItem{exe_dir, r.input, spec.outputs.paths[0], spec.outputs.files}, run_to_word);
      break;
    }
    default: {
      const auto& r = std::get<PdfToTextRequest>(request);
      const std::string ext = text_format_text(r.format);
      spec.outputs.paths = {unique_output_path(folder, stem, ext, reserved)};
      spec.name = name;
      spec.target = ext;
      spec.work = make_pdf_job(
          ToTextItem{exe_dir, r.input, spec.outputs.paths[0], r.format, spec.outputs.files},
          pdf_to_text);
      break;
    }
  }
  // Runs after every branch has chosen its paths or page-image plan, so all of the job's names are
  // handed over together.
  spec.outputs.held_names = reserved.hand_over(spec.outputs.paths, spec.outputs.page_images);
  return spec;
}

// The sequence is: settings from begin_media_start, page counting off the async thread, planning,
// then enqueueing; each step's failure ends the command with its message before the next runs.
boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_pdf(App app,
                                                                    const PdfRequest& request) {
  AppState& state = app.state();
  auto settings = begin_media_start(state);
  if (!settings) co_return Err{std::move(settings).error()};

  const fs::path exe_dir = state.exe_dir;
  std::vector<std::string> to_count = pdfs_to_count(request);
  // The lambda owns copies of the folder and the list, so it uses none of the coroutine's locals
  // while it runs on the blocking pool.
  auto counting = [exe_dir, paths = std::move(to_count)] { return count_pdf_pages(exe_dir, paths); };
  auto task = BlockingTask<Result<std::vector<uint32_t>, std::string>>::start(
      app.runtime->blocking(), std::move(counting));
  auto counted = co_await task.wait();
  // The outer result is the task's own failure; the inner one is count_pdf_pages's error message.
  if (!counted) co_return Err{msg(counted.error())};
  if (!*counted) co_return Err{msg(counted->error())};

  // The queue's held names are shared here so that this job's outputs avoid names already held by
  // queued jobs.
  auto spec =
      plan_pdf_job(request, counted->value(), *settings, exe_dir, state.job_queue->held_names);
  if (!spec) co_return Err{std::move(spec).error()};
  auto id = enqueue_job(app, std::move(spec).value());
  if (!id) co_return Err{std::move(id).error()};
  // The reply is the new job's id as a JSON value.
  co_return nlohmann::ordered_json(std::move(id).value());
}

}  // namespace tarvolin
