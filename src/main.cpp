// The program's entry: assembles the window shell with its facilities, the setup hook and the
// dispatcher, builds the configuration and runs the window until it is closed.

#include <exception>
#include <optional>

#include "config/app_config.h"
#include "job_queue.h"
#include "platform/big_stack_thread.h"
#include "runtime/runtime.h"
#include "setup.h"
#include "shell/gtk/gio_opener.h"
#include "shell/gtk/shell_builder.h"

namespace tarvolin {

namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

// Built on a thread of its own with a stack of 8 MiB, as the configuration always has been.
AppConfig config_on_own_thread() {
  constexpr const char* kNoThread = "unable to create thread with 8MiB stack";
  std::optional<Result<AppConfig, std::string>> result;
  auto build = [&result] {
    try {
      result.emplace(build_app_config());
    } catch (const std::exception& e) {
      result.emplace(Err{std::string(e.what())});
    }
  };
  if (!run_on_thread_with_stack(kConfigStackBytes, build)) gtk::fatal_stop(kNoThread);
  if (!result || !*result) {
    gtk::fatal_stop("the application configuration failed during creation: " +
                    (result ? result->error() : std::string("no result")));
  }
  return std::move(*result).value();
}

}  // namespace

int run() {
  gtk::ShellBuilder builder;
  builder.opener(std::make_unique<gtk::GioOpener>()).dialogs(std::make_unique<gtk::GtkDialogs>());
  builder.setup(&setup).invoke_handler(&route_call);
  AppConfig config = config_on_own_thread();

  Runtime runtime;
  auto shell = std::move(builder).build(std::move(config), runtime);
  if (!shell) gtk::fatal_stop("error while running Tarvolin: " + shell.error().message);
  // The program already runs in this session and was asked to show its window.
  if (!*shell) return 0;
  const int stopped_by = (*shell)->run();
  // The window is closed, or the program was asked to stop: running jobs are cancelled the way
  // the user would, so that they leave no partial file and their rows read cancelled.
  stop_all_jobs(**shell);
  // Then stop the tasks (their child processes are killed) before the state
  // they use goes away with the shell.
  runtime.shutdown();
  // A stop by a signal is reported as one, the way the shell reports a process it ended.
  return stopped_by ? 128 + stopped_by : 0;
}

}  // namespace tarvolin

int main() { return tarvolin::run(); }
