#pragma once
// One window per desktop session. The program owns its application id on the session bus as
// a GtkApplication; a later start finds the id owned, asks the running program to show its
// window and opens nothing. Being first on its bus proves little: a start without a
// session-bus address gets a private bus of its own from GIO and is first there whatever runs
// on the session's, and a start may find no bus at all. So every start that would show a
// window also checks the data folder, and when a live process uses it, says so on standard
// error and opens nothing either.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace tarvolin::gtk {

class SessionInstance {
 public:
  // Main thread, after GTK is initialised. Null when another start is the session's program:
  // it has been asked to show its window, or the data folder was in use and the refusal was
  // written. `data_folder` is unset when the system names none, and is then not checked.
  static std::unique_ptr<SessionInstance> claim(
      const std::string& app_id, const std::string& product_name,
      const std::optional<std::filesystem::path>& data_folder);
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Only with a bus: `show` runs on the main thread when a later start on the bus asks for
  // the window, and once as the loop starts, for this start itself. Without a bus nothing can
  // ask, and it never runs.
  void on_show_requested(std::function<void()> show) { show_ = std::move(show); }
  // Runs the main loop until quit(); the application id is given up when it returns.
  void run();
  // Main thread; also before run() or after it has returned.
  void quit();

 private:
  explicit SessionInstance(GObjectPtr<GtkApplication> app);
  static void on_activate(GApplication*, gpointer self);

  GObjectPtr<GtkApplication> app_;  // null without a bus: GTK's own loop runs
  std::function<void()> show_;
  bool quit_ = false;
};

}  // namespace tarvolin::gtk
