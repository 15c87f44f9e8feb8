#include "job_runner.h"

#include <cmath>
#include <cstdio>

#include "friendly_error.h"
#include "media/ffmpeg_run.h"
#include "runtime/blocking_task.h"
#include "runtime/first_of.h"
#include "runtime/runtime.h"
#include "utf8.h"

namespace tarvolin {

namespace {

namespace asio = boost::asio;
using PdfTask = BlockingTask<Status<std::string>>;

// Step 1: a slot, or nothing when the job was cancelled first (a slot that the losing wait
// took meanwhile is released at once).
asio::awaitable<std::optional<JobSlot>> wait_for_turn(CancelReceiver& cancel,
                                                      std::shared_ptr<JobLimiter> limiter) {
  auto slot = [limiter] { return acquire_slot(limiter); };
  co_return co_await unless_cancelled<JobSlot>(cancel, slot);
}

void mark_running(App app, const std::string& id) {
  (void)app.state().db->set_job_status(id, JobStatus::Running);
  (void)app.emit(kEventStatus, job_status_payload(id, JobStatus::Running));
}

JobOutcome pdf_outcome(const PdfTask::Outcome& ended) {
  if (!ended) return JobOutcome::failed("Conversion stopped unexpectedly: " + ended.error());
  const Status<std::string>& result = *ended;
  if (result) return JobOutcome::done();
  if (result.error() == "cancelled") return JobOutcome::cancelled();
  if (result.error().find("already exists") != std::string::npos)
    return JobOutcome::already_exists();
  return JobOutcome::failed(result.error());
}

asio::awaitable<JobOutcome> run_pdf(App app, std::string id, std::unique_ptr<PdfJob> job,
                                    CancelReceiver& cancel) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto body = [job = std::move(job), app, id, flag]() mutable {
    return run_blocking_job(std::move(job), app, id, flag);
  };
  PdfTask task = PdfTask::start(app.runtime->blocking(), std::move(body));
  auto ended = [&task] { return task.wait(); };
  auto outcome = co_await unless_cancelled<PdfTask::Outcome>(cancel, ended);
  if (outcome) co_return pdf_outcome(*outcome);
  // The work item is told to stop and awaited; whatever it returns, the job is cancelled.
  flag->store(true);
  (void)co_await task.wait();
  co_return JobOutcome::cancelled();
}

asio::awaitable<JobOutcome> run_work(App app, const std::string& id, JobWork work,
                                     const std::filesystem::path& ffmpeg,
                                     std::optional<double> expected_seconds,
                                     CancelReceiver& cancel, JobFiles& files) {
  if (auto* media = std::get_if<FfmpegWork>(&work))
    co_return co_await run_ffmpeg_to_file(app, id, ffmpeg, std::move(*media), expected_seconds,
                                          cancel, files);
  co_return co_await run_pdf(app, id, std::move(std::get<std::unique_ptr<PdfJob>>(work)), cancel);
}

// A done job's size is what it made: the files it gave their names, as they were then. A job that
// ran and did not end done removes what it made, and only that: a file of the same name that
// someone else made (the user, or whoever took a name it failed on) is not this job's to remove.
// A job that never ran made nothing.
JobDoneEvent done_event(const std::string& id, const JobOutputs& outputs,
                        const JobOutcome& outcome, bool ran) {
  JobDoneEvent done{id, {}, std::nullopt, std::nullopt, std::nullopt};
  switch (outcome.kind) {
    case JobOutcome::Kind::Done:
      done.status = job_status_text(JobStatus::Done);
      if (auto first = outputs.first()) {
        done.output = utf8_lossy(first->string());
        done.size_bytes = outputs.files->made_bytes();
      }
      break;
    case JobOutcome::Kind::AlreadyExists:
      done.status = job_status_text(JobStatus::Failed);
      done.error = friendly_error("already exists");
      if (ran) outputs.files->remove_made();
      break;
    case JobOutcome::Kind::Cancelled:
    case JobOutcome::Kind::Failed:
      done.status = job_status_text(
          outcome.kind == JobOutcome::Kind::Failed ? JobStatus::Failed : JobStatus::Cancelled);
      if (outcome.kind == JobOutcome::Kind::Failed) done.error = outcome.error;
      if (ran) outputs.files->remove_made();
      break;
  }
  return done;
}

// Step 6 after the slot: the cancel entry goes, the outcome is stored, then announced.
void finish_run(App app, const std::string& id, JobOutputs& outputs, const JobOutcome& outcome,
                bool ran) {
  AppState& state = app.state();
  state.job_queue->remove_cancel(id);
  JobDoneEvent done = done_event(id, outputs, outcome, ran);
  // The files are as they will stay: the names are free for the next start before anyone hears
  // that this job ended.
  outputs.held_names.reset();
  if (auto stored = state.db->finish_job(done); !stored)
    std::fprintf(stderr, "history update failed: %s\n", stored.error().display().c_str());
  (void)app.emit(kEventDone, job_done_payload(done));
}

}  // namespace

asio::awaitable<void> run_job(App app, std::string id, std::shared_ptr<JobLimiter> limiter,
                              CancelReceiver cancel, JobOutputs outputs, JobWork work,
                              std::filesystem::path ffmpeg,
                              std::optional<double> expected_seconds) {
  std::optional<JobSlot> slot = co_await wait_for_turn(cancel, std::move(limiter));
  const bool preexisted = outputs.any_present();
  if (preexisted || !slot) {
    const JobOutcome outcome = slot ? JobOutcome::already_exists() : JobOutcome::cancelled();
    // A file that turned up at an output path since the check belongs to someone else.
    finish_run(app, id, outputs, outcome, false);
    // A refused job keeps its slot until its "job://done" is out.
    if (slot) release_job_slot(std::move(*slot));
    co_return;
  }
  mark_running(app, id);
  const JobOutcome outcome =
      co_await run_work(app, id, std::move(work), ffmpeg, expected_seconds, cancel, *outputs.files);
  // Free as soon as the outcome is known, so the next job can start while this one finishes.
  release_job_slot(std::move(*slot));
  finish_run(app, id, outputs, outcome, true);
}

void report_progress(PdfProgress& progress, double fraction) {
  double percent = fraction * 100.0;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // A NaN fails both tests below and is never sent.
  if (!(percent >= 100 || percent - progress.last_percent >= 0.5)) return;
  progress.last_percent = percent;
  (void)emit_progress(*progress.app.shell, progress.id, percent, 0.0);
}

Status<std::string> run_blocking_job(std::unique_ptr<PdfJob> job, App app, std::string id,
                                     std::shared_ptr<std::atomic<bool>> cancel) {
  PdfProgress progress{app, std::move(id), -1};
  PdfJob::Progress callback = [&progress](double fraction) { report_progress(progress, fraction); };
  std::unique_ptr<PdfJob> consumed = std::move(job);
  return consumed->run(callback, *cancel);
}

}  // namespace tarvolin
