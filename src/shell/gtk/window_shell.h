#pragma once
// The desktop window: the Shell of the application. One GTK window from the configuration with
// the web view showing the embedded front end; calls from the page go to the dispatcher, events
// go to the page in order. GTK and the web view are touched only on the main thread.

#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "config/app_config.h"
#include "setup.h"
#include "shell/gtk/drop_target.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/main_queue.h"
#include "shell/gtk/session_instance.h"
#include "shell/gtk/web_page.h"
#include "shell/ipc.h"

namespace tarvolin {

class Runtime;

namespace gtk {

// Every fatal stop of the program: `message` as one line on standard error, then exit code 101.
[[noreturn]] void fatal_stop(const std::string& message);

using SetupHook = std::function<Status<std::string>(App, const SetupEnv&)>;
using Dispatcher = std::function<void(App, const Facilities&, Call)>;

struct ShellParts {
  std::unique_ptr<Opener> opener;
  std::unique_ptr<GtkDialogs> dialogs;
  SetupHook setup;
  Dispatcher dispatch;
};

class WindowShell final : public Shell {
 public:
  // Opens the display and creates the window; the page loads only once setup has succeeded.
  // Null when the program already runs: one on this start's bus was asked to show its window,
  // or, when one uses the data folder from elsewhere, that was said on standard error. Either
  // way this start opens nothing and touches no data.
  static Result<std::unique_ptr<WindowShell>, ShellError> create(AppConfig config, Runtime& runtime,
                                                                  ShellParts parts);
  ~WindowShell() override;

  // Safe from any thread; events reach the page in the order they were sent, held until the
  // page's bridge exists.
  Status<ShellError> emit(std::string_view event, std::string payload) override;

  // Runs setup when the loop starts (a failure ends the process with the fatal message), then
  // serves the page until the window is closed or the process is asked to stop (SIGTERM,
  // SIGINT, SIGHUP: a logout, `kill`). Returns that signal's number, or 0 for a closed window.
  int run();

 private:
  WindowShell(AppConfig config, Runtime& runtime, ShellParts parts);
  void build_window();
  void start();
  void on_call(std::string call_json, std::shared_ptr<ScriptReply> reply);
  void deliver(std::vector<PageEvent> events);
  void on_page_ready();
  void on_page_process_ended(const char* reason);
  void show_page_lost();

  AppConfig config_;
  Runtime& runtime_;
  ShellParts parts_;
  std::unique_ptr<SessionInstance> instance_;
  Facilities facilities_;
  std::shared_ptr<MainQueue> queue_;
  GtkWidget* window_ = nullptr;  // owned by GTK until destroyed
  std::unique_ptr<WebPage> page_;
  std::unique_ptr<DropTarget> drop_;
  bool serving_ = false;
  bool page_ready_ = false;
  bool page_lost_ = false;            // the message stands in for the page for good
  std::deque<gint64> page_ends_;      // monotonic times of the web process's recent ends
  std::vector<PageEvent> held_;
};

}  // namespace gtk
}  // namespace tarvolin
