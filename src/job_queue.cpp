#include "job_queue.h"

#include <chrono>

#include "job_runner.h"
#include "platform/exe_suffix.h"
#include "platform/file_entry.h"
#include "platform/random.h"
#include "runtime/runtime.h"

namespace tarvolin {

JobSlot& JobSlot::operator=(JobSlot&& other) noexcept {
  if (this != &other) {
    release();
    limiter_ = std::move(other.limiter_);
  }
  return *this;
}

JobSlot::~JobSlot() { release(); }

void JobSlot::release() {
  if (!limiter_) return;
  limiter_->running_count.fetch_sub(1);
  limiter_->notify.notify_all();
  limiter_.reset();
}

void release_job_slot(JobSlot slot) { slot.release(); }

boost::asio::awaitable<JobSlot> acquire_slot(std::shared_ptr<JobLimiter> limiter) {
  for (;;) {
    // Registered before the test, so a release between the test and the wait still wakes us.
    auto ticket = limiter->notify.ticket();
    std::size_t count = limiter->running_count.load();
    // One try per wake-up: a lost race waits for the next release or limit change.
    if (count < limiter->limit.load() &&
        limiter->running_count.compare_exchange_strong(count, count + 1))
      co_return JobSlot(limiter);
    co_await limiter->notify.wait(ticket);
  }
}

void set_job_limit(JobLimiter& limiter, std::size_t limit) {
  // A limit of 0 would keep every job waiting for good.
  limiter.limit.exchange(std::max<std::size_t>(limit, 1));
  limiter.notify.notify_all();
}

void JobQueue::add_cancel(const std::string& id, CancelSender sender) {
  std::optional<CancelSender> replaced;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = cancels_.try_emplace(id, std::move(sender));
    if (!inserted) {
      replaced.emplace(std::move(it->second));
      it->second = std::move(sender);
    }
  }
}

bool JobQueue::signal_cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto node = cancels_.extract(id);
  if (node.empty()) return false;
  // Sent under the lock: the runner's finish removes its entry under the same lock, so a
  // request that found the entry reaches the runner before the finish has begun. The signal
  // only posts wake-ups, so nothing runs under the lock.
  return node.mapped().signal();
}

void JobQueue::remove_cancel(const std::string& id) {
  std::optional<CancelSender> sender;
  {
    std::lock_guard lock(mutex_);
    auto node = cancels_.extract(id);
    if (!node.empty()) sender.emplace(std::move(node.mapped()));
  }
}

std::size_t JobQueue::cancel_all() {
  std::lock_guard lock(mutex_);
  std::size_t reached = 0;
  for (auto& [id, sender] : cancels_)
    if (sender.signal()) ++reached;
  cancels_.clear();
  return reached;
}

JobQueue::RunnerToken::RunnerToken(std::shared_ptr<JobQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->runners_mutex_);
  ++queue_->runners_;
}

JobQueue::RunnerToken::~RunnerToken() {
  if (!queue_) return;
  std::lock_guard lock(queue_->runners_mutex_);
  --queue_->runners_;
  queue_->runners_changed_.notify_all();
}

bool JobQueue::wait_for_runners(std::chrono::milliseconds bound) {
  std::unique_lock lock(runners_mutex_);
  return runners_changed_.wait_for(lock, bound, [&] { return runners_ == 0; });
}

bool stop_all_jobs(JobQueue& queue, std::chrono::milliseconds bound) {
  queue.cancel_all();
  return queue.wait_for_runners(bound);
}

bool stop_all_jobs(Shell& shell, std::chrono::milliseconds bound) {
  auto state = shell.state().get<AppState>();
  if (!state || !state->job_queue) return true;
  return stop_all_jobs(*state->job_queue, bound);
}

std::shared_ptr<JobQueue> make_job_queue(std::size_t first_limit) {
  return std::make_shared<JobQueue>(
      std::make_shared<JobLimiter>(std::max<std::size_t>(first_limit, 1)));
}

bool request_cancel(JobQueue& queue, const std::string& id) { return queue.signal_cancel(id); }

std::filesystem::path sidecar_path(const std::filesystem::path& folder, std::string_view name) {
  std::string file_name = std::string(name) + std::string(kExeSuffix);
  std::filesystem::path candidate = folder / file_name;
  if (entry_kind(candidate, Links::Follow) != EntryKind::None) return candidate;
  return file_name;
}

namespace {

// The runner, counted as one until it has ended.
boost::asio::awaitable<void> counted_runner(JobQueue::RunnerToken token,
                                            boost::asio::awaitable<void> runner) {
  JobQueue::RunnerToken held = std::move(token);
  co_await std::move(runner);
}

}  // namespace

AppResult<std::string> enqueue_job(App app, JobSpec spec) {
  AppState& state = app.state();
  std::string id = random_uuid_v4();
  const int64_t created_at = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  std::string request_text;
  try {
    request_text = spec.request.dump();
  } catch (const nlohmann::json::exception& e) {
    return Err{AppError::json(e.what())};
  }
  if (auto inserted =
          state.db->insert_job(id, spec.input, spec.name, spec.target, request_text, created_at);
      !inserted)
    return Err{std::move(inserted).error()};

  Job job{id,           spec.input,   spec.name,
          spec.target,  spec.request, job_status_text(JobStatus::Queued),
          std::nullopt, std::nullopt, std::nullopt,
          created_at};
  (void)app.emit(kEventAdded, job_added_payload(job));

  std::filesystem::path ffmpeg = sidecar_path(state.exe_dir, "ffmpeg");
  auto [sender, receiver] = make_cancel_channel();
  // After "job://added": a cancel request that arrives before this finds no entry.
  state.job_queue->add_cancel(id, std::move(sender));
  // Temporaries carry the job's id, so that those a killed program left are found at the next
  // start.
  spec.outputs.files->set_tag(id);
  JobQueue::RunnerToken token(state.job_queue);
  app.runtime->spawn(counted_runner(std::move(token),
                                    run_job(app, id, state.job_queue->limiter, std::move(receiver),
                                            std::move(spec.outputs), std::move(spec.work),
                                            std::move(ffmpeg), spec.expected_seconds)));
  return id;
}

}  // namespace tarvolin
