#pragma once
// The engine as the program assembles it, for tests: a real database in a temporary folder, a
// recording shell, a run time, and AppState registered with the shell. Also a PDF work item
// whose run the test controls.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app.h"
#include "app_state.h"
#include "job.h"
#include "job_queue.h"
#include "runtime/runtime.h"
#include "support/recording_shell.h"
#include "support/test_support.h"

namespace tarvolin::testing {

// Records events like RecordingShell and checks, as each "job://done" goes out, that the job's
// row already holds exactly its values (or is gone), and that no job announces its end twice.
class EngineShell : public RecordingShell {
 public:
  // Runs on the job's own thread as each "job://done" goes out, before the job's runner goes on:
  // what the program may do on hearing of the end. Set before any job is queued.
  std::function<void(const nlohmann::json& done)> on_done;

  Status<ShellError> emit(std::string_view event, std::string payload) override;
  std::vector<std::string> problems() const;
  // Slots held when the job's "job://done" went out.
  std::size_t slots_at_done(const std::string& id) const;

 private:
  std::map<std::string, std::size_t> slots_at_done_;
  mutable std::mutex mutex_;
  std::set<std::string> done_ids_;
  std::vector<std::string> problems_;
};

class EngineFixture {
 public:
  explicit EngineFixture(std::size_t limit = 2, unsigned blocking_threads = 4);
  ~EngineFixture();

  App app() { return App{&shell, runtime.get()}; }
  AppState& state() { return *state_; }
  JobLimiter& limiter() { return *state_->job_queue->limiter; }
  std::filesystem::path bin() const { return dir.path() / "bin"; }

  // Enqueues a job; fails the test when enqueue_job fails.
  std::string enqueue(JobWork work, JobOutputs outputs = {},
                      std::optional<double> expected_seconds = std::nullopt);
  // The payloads of `event` for the job `id`, in order.
  std::vector<nlohmann::json> events_of(const std::string& event, const std::string& id) const;
  // Waits for the "job://done" of `id` and returns its payload (null after the timeout).
  nlohmann::json wait_done(const std::string& id);
  // The stored row of `id` (status "missing" when there is none).
  Job row(const std::string& id);

  TempDir dir;
  EngineShell shell;

 private:
  std::shared_ptr<AppState> state_;

 public:
  // Declared last: destroyed first, before the state and the shell its tasks use.
  std::unique_ptr<Runtime> runtime;
};

// Gates for GateJob items: the test opens them one by one and sees which items run.
struct Gates {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<int> open;
  std::vector<int> started;
  int running = 0;
  int max_running = 0;

  void open_gate(int n);
  // Waits until `count` items have started; returns whether they did within the time.
  bool wait_started(std::size_t count);
  int running_now();
  std::vector<int> started_now();
  int max_now();
};

// Runs until its gate opens (success) or the job's cancellation flag is set ("cancelled").
class GateJob : public PdfJob {
 public:
  GateJob(std::shared_ptr<Gates> gates, int n) : gates_(std::move(gates)), n_(n) {}
  Status<std::string> run(const Progress& progress, const std::atomic<bool>& cancel) override;

 private:
  std::shared_ptr<Gates> gates_;
  int n_;
};

JobWork gate_work(const std::shared_ptr<Gates>& gates, int n);

// A PDF work item that runs the given function.
class FnJob : public PdfJob {
 public:
  using Fn = std::function<Status<std::string>(const Progress&, const std::atomic<bool>&)>;
  explicit FnJob(Fn fn) : fn_(std::move(fn)) {}
  Status<std::string> run(const Progress& progress, const std::atomic<bool>& cancel) override {
    return fn_(progress, cancel);
  }

 private:
  Fn fn_;
};

JobWork fn_work(FnJob::Fn fn);

}  // namespace tarvolin::testing
