// The program's entry: assembles the window shell with its facilities, the setup hook and the
// dispatcher, builds the configuration and runs the window until it is closed.

#include <pthread.h>

#include <exception>
#include <optional>

#include "config/app_config.h"
#include "runtime/runtime.h"
#include "setup.h"
#include "shell/gtk/gio_opener.h"
#include "shell/gtk/shell_builder.h"

namespace tarvolin {

namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;

struct ConfigJob {
  std::optional<Result<AppConfig, std::string>> result;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->result.emplace(build_app_config());
  } catch (const std::exception& e) {
    job->result.emplace(Err{std::string(e.what())});
  }
  return nullptr;
}

// Built on a thread of its own with a stack of 8 MiB, as the configuration always has been.
AppConfig config_on_own_thread() {
  constexpr const char* kNoThread = "unable to create thread with 8MiB stack";
  ConfigJob job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) gtk::fatal_stop(kNoThread);
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kConfigStackBytes) == 0 &&
                       pthread_create(&thread, &attr, build_config, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) gtk::fatal_stop(kNoThread);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    gtk::fatal_stop("the application configuration failed during creation: " +
                    (job.result ? job.result->error() : std::string("no result")));
  }
  return std::move(*job.result).value();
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
  (*shell)->run();
  // The window is closed: stop the tasks (their child processes are killed) before the state
  // they use goes away with the shell.
  runtime.shutdown();
  return 0;
}

}  // namespace tarvolin

int main() { return tarvolin::run(); }
