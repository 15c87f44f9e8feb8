#include <gtest/gtest.h>

#include <chrono>

#include "engine/engine_fixture.h"

namespace tarvolin::testing {

using namespace std::chrono_literals;

// The row check runs without mutex_, and only the bookkeeping below takes it. on_done is called
// before the event reaches RecordingShell::emit, so a callback's own work comes before the done is
// recorded.
Status<ShellError> EngineShell::emit(std::string_view event, std::string payload) {
  if (event == kEventDone) {
    auto done = nlohmann::json::parse(payload);
    std::string id = done["id"];
    std::string problem;
    auto state = this->state().get<AppState>();
    if (state) {
      // A failed listing counts as no rows, so the job is not compared at all.
      auto jobs = state->db->list_jobs(100000);
      for (const auto& job : jobs ? *jobs : std::vector<Job>{}) {
        if (job.id != id) continue;
        auto row = serialize_job(job);
        // Non-const operator[] reads a missing key as null on both sides, so a key absent from
        // both the row and the payload counts as equal.
        for (const char* key : {"status", "output", "error", "sizeBytes"})
          if (nlohmann::json(row[key]) != done[key])
            problem = id + ": row " + key + " differs from job://done";
      }
    }
    std::lock_guard lock(mutex_);
    // Tests read this through slots_at_done to tell whether a job's slot was released before its
    // end was announced.
    if (state) slots_at_done_[id] = state->job_queue->limiter->running_count.load();
    // A false second member means the id was already present, so this done is a repeat.
    if (!done_ids_.insert(id).second) problem = id + ": second job://done";
    // One event records at most one problem: a repeat overwrites a row mismatch found above.
    if (!problem.empty()) problems_.push_back(problem);
  }
  if (event == kEventDone && on_done) on_done(nlohmann::json::parse(payload));
  return RecordingShell::emit(event, std::move(payload));
}

std::vector<std::string> EngineShell::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

std::size_t EngineShell::slots_at_done(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = slots_at_done_.find(id);
  // SIZE_MAX is returned for an id whose done was never seen, or was seen while the shell had no
  // AppState.
  return it == slots_at_done_.end() ? SIZE_MAX : it->second;
}

EngineFixture::EngineFixture(std::size_t limit, unsigned blocking_threads) {
  std::filesystem::create_directories(bin());
  auto db = Database::open(dir.path());
  // A failed open throws, so the test stops before any state exists.
  if (!db) throw std::runtime_error(db.error().display());
  state_ = std::make_shared<AppState>();
  state_->db = std::move(*db);
  state_->job_queue = make_job_queue(limit);
  state_->exe_dir = bin();
  // emit reads this same state back through state().get<AppState>().
  shell.state().manage(state_);
  runtime = std::make_unique<Runtime>(2, blocking_threads);
}

EngineFixture::~EngineFixture() {
  // The runtime is destroyed before problems are read, so events emitted while it winds down are
  // also checked.
  runtime.reset();
  EXPECT_EQ(shell.problems(), std::vector<std::string>{});
}

// The input fields are fixed (in.mp4, target mp4) and the request is an empty object. On failure
// the test is marked failed and an empty id comes back.
std::string EngineFixture::enqueue(JobWork work, JobOutputs outputs,
                                   std::optional<double> expected_seconds) {
  JobSpec spec{
      expected_seconds,        "in.mp4", "in.mp4", "mp4", std::move(outputs), std::move(work),
      nlohmann::json::object()};
  auto id = enqueue_job(app(), std::move(spec));
  EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().display());
  return id.ok() ? *id : std::string();
}

std::vector<nlohmann::json> EngineFixture::events_of(const std::string& event,
                                                     const std::string& id) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : shell.events_named(event)) {
    auto payload = e.json();
    // A payload without an id reads as "" and matches only an empty id.
    if (payload.value("id", "") == id) out.push_back(payload);
  }
  return out;
}

// Returns json null when wait_until gives up without seeing this id's done. Otherwise it returns
// the first done payload for the id.
nlohmann::json EngineFixture::wait_done(const std::string& id) {
  bool seen = shell.wait_until([&](const std::vector<RecordedEvent>& events) {
    for (const auto& e : events)
      if (e.name == kEventDone && e.json().value("id", "") == id) return true;
    return false;
  });
  if (!seen) return nullptr;
  return events_of(kEventDone, id).front();
}

Job EngineFixture::row(const std::string& id) {
  // Only up to 1000 rows are searched. A failed listing, or a job not among them, gives a Job
  // whose status is "missing".
  auto jobs = state_->db->list_jobs(1000);
  if (jobs)
    for (auto& job : *jobs)
      if (job.id == id) return job;
  Job missing;
  missing.status = "missing";
  return missing;
}

void Gates::open_gate(int n) {
  {
    std::lock_guard lock(mutex);
    open.insert(n);
  }
  // Notifying after the lock is released is enough, because every waiter rechecks open under
  // mutex.
  changed.notify_all();
}

bool Gates::wait_started(std::size_t count) {
  std::unique_lock lock(mutex);
  // started is only ever appended to, so count is cumulative over the test: the third job to start
  // satisfies wait_started(3).
  return changed.wait_for(lock, 30s, [&] { return started.size() >= count; });
}

int Gates::running_now() {
  std::lock_guard lock(mutex);
  return running;
}

std::vector<int> Gates::started_now() {
  std::lock_guard lock(mutex);
  return started;
}

int Gates::max_now() {
  std::lock_guard lock(mutex);
  return max_running;
}

// Holds gates_->mutex for the whole run except inside wait_for. It records the start, raises
// running and the peak, then waits until its gate opens or cancel is set.
Status<std::string> GateJob::run(const Progress&, const std::atomic<bool>& cancel) {
  std::unique_lock lock(gates_->mutex);
  gates_->started.push_back(n_);
  gates_->max_running = std::max(gates_->max_running, ++gates_->running);
  gates_->changed.notify_all();
  // The flag is an atomic without a notification of its own: look at it now and then.
  while (!gates_->open.count(n_) && !cancel.load()) gates_->changed.wait_for(lock, 2ms);
  --gates_->running;
  gates_->changed.notify_all();
  // Cancel is read after leaving the wait, so a job whose gate opened and whose cancel was also
  // set still returns "cancelled".
  if (cancel.load()) return Err{std::string("cancelled")};
  return ok_unit;
}

JobWork gate_work(const std::shared_ptr<Gates>& gates, int n) {
  return JobWork(std::in_place_type<std::unique_ptr<PdfJob>>,
                 std::make_unique<GateJob>(gates, n));
}

}  // namespace tarvolin::testing

namespace tarvolin::testing {

JobWork fn_work(FnJob::Fn fn) {
  return JobWork(std::in_place_type<std::unique_ptr<PdfJob>>,
                 std::make_unique<FnJob>(std::move(fn)));
}

}  // namespace tarvolin::testing
