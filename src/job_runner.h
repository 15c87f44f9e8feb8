#pragma once
// The job runner: one task per job that waits for its turn or its cancellation, checks that
// none of its outputs exists, runs the work (ffmpeg, or a PDF work item on the blocking pool)
// and finishes the job: the files it made removed after a failure, the final update,
// "job://done".

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "job.h"
#include "job_queue.h"
#include "runtime/cancel_channel.h"

namespace tarvolin {

boost::asio::awaitable<void> run_job(App app, std::string id, std::shared_ptr<JobLimiter> limiter,
                                     CancelReceiver cancel, JobOutputs outputs, JobWork work,
                                     std::filesystem::path ffmpeg,
                                     std::optional<double> expected_seconds);

// What the progress callback of one PDF run remembers: the percentage last sent.
struct PdfProgress {
  App app;
  std::string id;
  double last_percent = -1;
};

// The progress callback of a PDF work item: sends the percentage when it has risen by half a
// point since the last one sent, the first report and every report of 100; never a fall.
void report_progress(PdfProgress& progress, double fraction);

// The body of a PDF job's blocking task: runs the work item (consumed) with a fresh progress
// callback and the job's cancellation flag.
Status<std::string> run_blocking_job(std::unique_ptr<PdfJob> job, App app, std::string id,
                                     std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace tarvolin
