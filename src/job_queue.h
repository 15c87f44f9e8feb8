#pragma once
// The job queue: admission through the job limiter (at most `limit` jobs hold a slot at once),
// the cancel channel of every job that can still be cancelled, and the hand-over of a start
// command's work to the job's runner.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app.h"
#include "app_error.h"
#include "job.h"
#include "runtime/cancel_channel.h"
#include "runtime/notify.h"

namespace tarvolin {

// The admission gate shared by the queue and every runner. It takes no lock: the counters
// are sequentially consistent atomics and every change wakes all waiters to compete again.
struct JobLimiter {
  explicit JobLimiter(std::size_t first_limit) : limit(first_limit) {}
  std::atomic<std::size_t> limit;
  std::atomic<std::size_t> running_count{0};
  Notify notify;
};

// A held slot of the limiter. Dropping one that is still held releases it, so a runner that
// is dropped, or a slot taken by the loser of a race, never keeps it.
class JobSlot {
 public:
  explicit JobSlot(std::shared_ptr<JobLimiter> limiter) : limiter_(std::move(limiter)) {}
  JobSlot(JobSlot&&) noexcept = default;
  JobSlot& operator=(JobSlot&& other) noexcept;
  ~JobSlot();

 private:
  friend void release_job_slot(JobSlot slot);
  void release();
  std::shared_ptr<JobLimiter> limiter_;
};

// Waits until a slot is free and takes it; never fails. Holds no thread while it waits.
boost::asio::awaitable<JobSlot> acquire_slot(std::shared_ptr<JobLimiter> limiter);
void release_job_slot(JobSlot slot);
// Stores the new limit (at least 1) and wakes every waiting runner. Lowering it stops nothing.
void set_job_limit(JobLimiter& limiter, std::size_t limit);

class JobQueue {
 public:
  explicit JobQueue(std::shared_ptr<JobLimiter> limiter_ref) : limiter(std::move(limiter_ref)) {}

  std::shared_ptr<JobLimiter> limiter;
  // The output names of every job from its start command until it has ended.
  std::shared_ptr<HeldNames> held_names = std::make_shared<HeldNames>();

  // Puts a job's cancel sender under its id; one already there is dropped without a signal.
  void add_cancel(const std::string& id, CancelSender sender);
  // Removes the job's entry and signals through it: whether a runner still listened.
  bool signal_cancel(const std::string& id);
  // Removes the job's entry without a signal.
  void remove_cancel(const std::string& id);
  // Signals every job that can still be cancelled; how many runners the signals reached.
  std::size_t cancel_all();

  // Runners started and not yet ended ("job://done" sent). The token counts one from when it
  // is made until it is dropped.
  class RunnerToken {
   public:
    explicit RunnerToken(std::shared_ptr<JobQueue> queue);
    RunnerToken(RunnerToken&& other) noexcept : queue_(std::move(other.queue_)) {}
    RunnerToken& operator=(RunnerToken&&) = delete;
    ~RunnerToken();

   private:
    std::shared_ptr<JobQueue> queue_;
  };
  // Waits, blocking the calling thread, until no runner is left or `bound` has passed; whether
  // none is left.
  bool wait_for_runners(std::chrono::milliseconds bound);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, CancelSender> cancels_;
  std::mutex runners_mutex_;
  std::condition_variable runners_changed_;
  std::size_t runners_ = 0;
};

// How long the program waits at exit for its cancelled jobs to finish.
inline constexpr std::chrono::milliseconds kStopJobsBound{5000};

// Cancels every job through its normal cancel path and waits up to `bound` for their runners to
// finish (files removed, rows stored, "job://done" sent): what the program does before it exits.
// Whether every runner finished. Blocks the calling thread, which must not be one the runners
// need (a task thread).
bool stop_all_jobs(JobQueue& queue, std::chrono::milliseconds bound);
// The same for the jobs of the program whose state `shell` holds; nothing before setup.
bool stop_all_jobs(Shell& shell, std::chrono::milliseconds bound = kStopJobsBound);

// The queue as setup builds it: a limiter with the first limit (at least 1), no jobs.
std::shared_ptr<JobQueue> make_job_queue(std::size_t first_limit);

// Records the job as "queued", announces it with "job://added", registers its cancel channel
// and starts its runner. Returns the new job's id. Only the JSON writer and the insert fail.
AppResult<std::string> enqueue_job(App app, JobSpec spec);

// Delivers a cancel request: true when the signal reached a runner that still listened.
bool request_cancel(JobQueue& queue, const std::string& id);

// Where to start a sidecar tool from: `folder`/`name` plus the executable suffix when anything
// is there, else the bare file name for the program search.
std::filesystem::path sidecar_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace tarvolin
