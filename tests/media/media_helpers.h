#pragma once
// Helpers of the media tests: small media files made once per test program with FFmpeg's lavfi
// sources, a running back end (real database, job queue and runner, recording shell), and
// ffprobe's view of an output.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include "app.h"
#include "runtime/runtime.h"
#include "support/recording_shell.h"
#include "support/test_support.h"

namespace tarvolin::testing {

// Sets `promise` to the result of `task`.
template <class T>
boost::asio::awaitable<void> fulfil(boost::asio::awaitable<T> task, std::promise<T>* promise) {
  promise->set_value(co_await std::move(task));
}

// Makes `folder` the working folder for the value's lifetime, for tests of relative paths.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// How a program that ran ended: its exit code (-1 after a signal) and its standard output.
struct ProgramRun {
  int exit_code = -1;
  std::string out;
};
// Runs a program to its end with standard input from the null device; nothing when it could
// not start.
std::optional<ProgramRun> run_program(const std::string& program,
                                      const std::vector<std::string>& args);
// Its standard output, or nothing when it could not run or failed.
std::optional<std::string> run_tool(const std::string& program,
                                    const std::vector<std::string>& args);

// `tarvolin-dev invoke ARGS…` of this build: its exit code and every line it printed, in order;
// nothing when the tool is not built or could not start.
struct DevInvokeRun {
  int exit_code = -1;
  std::vector<nlohmann::json> lines;
};
std::optional<DevInvokeRun> run_dev_invoke(const std::vector<std::string>& args);

// The shared media files, made on first use in one temporary folder.
struct MediaFixtures {
  std::filesystem::path dir;
  std::filesystem::path with_audio;  // 160x90, 25 fps, 2 s, H.264 + AAC
  std::filesystem::path silent;      // 320x180, 30 fps, 2 s, no audio
  std::filesystem::path rotated;     // with_audio turned a quarter (display matrix)
  std::filesystem::path cover_mp3;   // 2 s MP3 with a JPEG cover picture
  std::filesystem::path gif;         // 1 s animated GIF
  std::filesystem::path photo;       // a single JPEG picture
  std::filesystem::path truncated;   // the first 3000 bytes of with_audio
  std::filesystem::path thirteen;    // 64x36, 13 s, with audio
  std::filesystem::path full_hd;     // 1920x1080, 0.2 s, no audio
  std::filesystem::path text;        // not media at all
};
const MediaFixtures& media_fixtures();
// Makes the fixtures in `dir` unless the complete set made there before is still intact.
MediaFixtures prepare_media_fixtures(const std::filesystem::path& dir);

// What ffprobe says about a file: its streams and format.
struct ProbedOutput {
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  int width = 0;
  int height = 0;
  double duration = 0;
  double fps = 0;
};
std::optional<ProbedOutput> ffprobe_output(const std::filesystem::path& path);

// A back end as setup builds it, with its data folder in a temporary folder and the tools found
// on PATH.
class Backend {
 public:
  Backend();
  ~Backend();
  App app() { return {&shell, runtime.get()}; }
  AppState& state() { return app().state(); }

  // Runs a task on the back end's run time and waits for its result.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    boost::asio::co_spawn(runtime->executor(), fulfil(std::move(task), &promise),
                          boost::asio::detached);
    return future.get();
  }
  // Stores settings as the settings page would.
  void save_settings(const nlohmann::json& settings);
  // Waits for "job://done" of `id`; its payload, or null after the timeout.
  nlohmann::json wait_done(const std::string& id);
  // The "job://added" payload of `id`, or null.
  nlohmann::json added(const std::string& id);
  // Queues a job that runs until the returned hold is released or dropped: with maxParallel 1,
  // the jobs started meanwhile wait for their turn. Returns once it runs.
  class SlotHold {
   public:
    explicit SlotHold(std::shared_ptr<std::promise<void>> go) : go_(std::move(go)) {}
    SlotHold(SlotHold&&) = default;
    ~SlotHold() { release(); }
    void release() {
      if (go_) go_->set_value();
      go_.reset();
    }

   private:
    std::shared_ptr<std::promise<void>> go_;
  };
  SlotHold hold_the_slot();

  RecordingShell shell;
  std::unique_ptr<Runtime> runtime;
  TempDir data;
};

}  // namespace tarvolin::testing
