// The job engine's own cost. `noop N`: N PDF jobs whose work does nothing, one after another
// from enqueue to "job://done", against the three database statements every job runs, done
// bare. `encode SECONDS`: one real encode through the engine against the same ffmpeg command
// started bare. Each prints medians and the ratio.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "job_queue.h"
#include "platform/random.h"
#include "runtime/runtime.h"

// The process environment, handed to posix_spawnp so the bare ffmpeg run sees the same variables
// as the bench process.
extern char** environ;

namespace tarvolin {
namespace {

using Clock = std::chrono::steady_clock;

// Counts "job://done" and lets the bench wait for a count.
class CountingShell : public Shell {
 public:
  // Every event other than kEventDone is dropped and reported as success. The done count rises
  // under the mutex and all waiters are woken, because the job engine may emit from another thread
  // than the one waiting.
  Status<ShellError> emit(std::string_view event, std::string) override {
    if (event == kEventDone) {
      std::lock_guard lock(mutex_);
      ++done_;
      changed_.notify_all();
    }
    return ok_unit;
  }
  // Blocks until at least n done events have arrived in total. The count is never reset, so the
  // i-th job of a loop waits for i + 1.
  void wait_done(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_ = 0;
};

// Reports full progress and returns at once, so a timed job costs only the engine's queueing,
// database and event work.
class NoopJob : public PdfJob {
 public:
  Status<std::string> run(const Progress& progress, const std::atomic<bool>&) override {
    progress(1.0);
    return ok_unit;
  }
};

// Opens the database in the given folder and exits with its display text if that fails. It then
// registers an AppState holding a queue from make_job_queue(4) with the shell's state store, so
// App::state() finds it.
struct Engine {
  explicit Engine(const std::filesystem::path& folder) {
    auto db = Database::open(folder);
    if (!db) {
      std::fprintf(stderr, "%s\n", db.error().display().c_str());
      std::exit(1);
    }
    auto state = std::make_shared<AppState>();
    state->db = std::move(*db);
    state->job_queue = make_job_queue(4);
    state->exe_dir = folder;
    shell.state().manage(state);
  }
  // App holds raw pointers to the shell and runtime, so an App from here is usable only while this
  // Engine lives.
  App app() { return App{&shell, &runtime}; }
  CountingShell shell;
  Runtime runtime;
};

// Sorts a copy and takes the upper middle for even sizes: with 4 values it returns the one at
// index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each job is enqueued only after the previous one has emitted done, so the queue never holds two
// jobs and each time spans one whole job.
void noop(const std::filesystem::path& folder, int jobs) {
  Engine engine(folder / "engine");
  std::vector<double> ours;
  for (int i = 0; i < jobs; ++i) {
    auto start = Clock::now();
    JobSpec spec{std::nullopt,
                 "in.pdf",
                 "in.pdf",
                 "pdf",
                 {},
                 JobWork(std::make_unique<NoopJob>()),
                 nlohmann::json::object()};
    if (!enqueue_job(engine.app(), std::move(spec))) std::exit(1);
    engine.shell.wait_done(i + 1);
    ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // The bare statements use their own database folder, so their rows do not mix with the engine's.
  auto db = Database::open(folder / "bare");
  if (!db) std::exit(1);
  std::vector<double> bare;
  for (int i = 0; i < jobs; ++i) {
    auto start = Clock::now();
    // A fresh id for each row, as each job gets its own.
    std::string id = random_uuid_v4();
    (void)(*db)->insert_job(id, "in.pdf", "in.pdf", "pdf", "{}", 0);
    (void)(*db)->set_job_status(id, JobStatus::Running);
    (void)(*db)->finish_job(JobDoneEvent{id, "done", std::nullopt, std::nullopt, std::nullopt});
    bare.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // For example, engine 300 us and bare 100 us print ratio 3.00.
  double o = median(ours), b = median(bare);
  std::printf(
      "no-op job, enqueue to job://done: engine %.1f us, its database statements bare %.1f us, "
      "ratio %.2f (%d jobs, medians)\n",
      o, b, o / b, jobs);
}

// The engine hands ffmpeg the new file it made for the job as a descriptor: the muxer is named,
// and the file that is there (that one) is written into, "-y".
std::vector<std::string> encode_args(int seconds, const std::string& out) {
  // The lavfi test source lasts `seconds` seconds at 25 frames a second, so 10 seconds gives 250
  // frames. "-progress pipe:1" writes progress reports to standard output.
  return {"-hide_banner", "-y",
          "-f",           "lavfi",
          "-i",           "testsrc2=size=640x360:rate=25:duration=" + std::to_string(seconds),
          "-c:v",         "libx264",
          "-preset",      "veryfast",
          "-pix_fmt",     "yuv420p",
          "-progress",    "pipe:1",
          "-nostats",     "-f",
          "mp4",          out};
}

// argv is "ffmpeg", the arguments, then a null terminator. All three standard streams go to
// /dev/null. The clock starts before the spawn and stops after waitpid, so process start-up is
// counted. A failed spawn or a non-zero exit ends the bench.
double bare_encode(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("ffmpeg")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Engine and bare runs alternate within each iteration, so drift over time touches both series
// alike.
void encode(const std::filesystem::path& folder, int seconds, int runs) {
  Engine engine(folder);
  std::vector<double> ours, bare;
  for (int i = 0; i < runs; ++i) {
    auto out = folder / ("ours" + std::to_string(i) + ".mp4");
    auto start = Clock::now();
    JobSpec spec{static_cast<double>(seconds),
                 "lavfi",
                 "clip",
                 "mp4",
                 JobOutputs{out},
                 FfmpegWork{encode_args(seconds, passed_descriptor_path(kFfmpegOutputFd)), out},
                 nlohmann::json::object()};
    if (!enqueue_job(engine.app(), std::move(spec))) std::exit(1);
    engine.shell.wait_done(i + 1);
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // A done event alone is not enough; the engine's output file must exist too.
    if (!std::filesystem::exists(out)) std::exit(1);
    const auto bare_out = folder / ("bare" + std::to_string(i) + ".mp4");
    bare.push_back(bare_encode(encode_args(seconds, bare_out.string())));
  }
  double o = median(ours), b = median(bare);
  std::printf(
      "%d-second encode: engine %.3f s, same ffmpeg command bare %.3f s, ratio %.3f (%d runs, "
      "medians)\n",
      seconds, o, b, o / b, runs);
}

}  // namespace
}  // namespace tarvolin

// atoi gives 0 for non-numeric text. RUNS defaults to 3, and an unknown mode exits with 2, like a
// usage error.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: engine_bench FOLDER noop JOBS | FOLDER encode SECONDS [RUNS]\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::string mode = argv[2];
  int n = std::atoi(argv[3]);
  if (mode == "noop")
    tarvolin::noop(folder, n);
  else if (mode == "encode")
    tarvolin::encode(folder, n, argc > 4 ? std::atoi(argv[4]) : 3);
  else
    return 2;
  return 0;
}
