#pragma once
// start_pdf: checks one PdfRequest against the settings, the inputs and their page counts,
// chooses the outputs and queues exactly one PDF job. Every check runs before anything is queued.

#include <filesystem>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app.h"
#include "app_error.h"
#include "job.h"
#include "naming/held_names.h"
#include "pdf/pdf_request.h"
#include "settings.h"

namespace tarvolin {

inline constexpr size_t kMaxPdfMergeInputs = 500;
inline constexpr size_t kMaxSplitParts = 1000;
inline constexpr size_t kMaxImagesToPdf = 500;

// Steps 5 to 9 of the command once the page counts are known: the checks of the operation, the
// outputs, the job name and target, the stored request and the work item. `counts` are the page
// counts of the PDFs the operation reads (every merge input, none for images, else the input).
// The outputs are held in `held` (when given) for as long as the job's outputs last.
AppResult<JobSpec> plan_pdf_job(const PdfRequest& request, const std::vector<uint32_t>& counts,
                                const Settings& settings, const std::filesystem::path& exe_dir,
                                std::shared_ptr<HeldNames> held = nullptr);

// Replies the new job's id, or the first failure's message.
boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_pdf(App app,
                                                                    const PdfRequest& request);

}  // namespace tarvolin
