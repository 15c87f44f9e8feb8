#pragma once
// The real back end hosted without a window: headless shell, run time, setup and the test
// stand-ins for the dialog and the opener. Shared by `invoke` and `serve`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app.h"
#include "runtime/runtime.h"
#include "shell/headless_shell.h"
#include "shell/ipc.h"

namespace tarvolin::dev {

struct DevOptions {
  std::optional<std::filesystem::path> data_dir;  // the folder that holds tarvolin.db
  std::optional<std::filesystem::path> exe_dir;   // where sidecars and the PDF engine are found
};

// A temporary data folder made for this run, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() = default;
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  Status<std::string> create();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class DevHost {
 public:
  // Builds the host and runs setup; the error is the fatal setup message.
  static Result<std::unique_ptr<DevHost>, std::string> start(const DevOptions& options,
                                                            HeadlessShell::EventSink sink);
  ~DevHost();

  App app() { return App{&shell_, runtime_.get()}; }
  Facilities facilities() { return {&dialogs_, &opener_}; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  RecordingOpener& opener() { return opener_; }
  Shell& shell() { return shell_; }
  boost::asio::io_context& io() { return runtime_->io(); }
  // Stops the run time: no task runs and no event is sent afterwards.
  void stop();

 private:
  explicit DevHost(HeadlessShell::EventSink sink);

  ScratchDir scratch_;  // declared first: removed after the database has been closed
  HeadlessShell shell_;
  ScriptedDialogs dialogs_;
  RecordingOpener opener_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace tarvolin::dev
