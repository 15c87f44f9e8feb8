#include "shell/gtk/session_instance.h"

#include <cstdio>

#include "platform/folder_lock.h"

namespace tarvolin::gtk {

std::unique_ptr<SessionInstance> SessionInstance::claim(
    const std::string& app_id, const std::string& product_name,
    const std::optional<std::filesystem::path>& data_folder) {
  // Without a bus GApplication registers every start as the only one, so the registration
  // tells nothing then, and is not made.
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  GObjectPtr<GtkApplication> app(gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  const bool registered =
      bus && app && g_application_register(G_APPLICATION(app.get()), nullptr, nullptr);
  if (registered && g_application_get_is_remote(G_APPLICATION(app.get()))) {
    // Its own run of a remote activates the registered program, which shows its window, and
    // sends that before giving the registration back.
    (void)g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    return nullptr;
  }
  // First on this bus, or without one: a program started on another bus (a start without a
  // session-bus address gets a private one from GIO) is not seen there. The data folder's lock
  // is the sign that every start shares, and a second window on its jobs must not happen.
  if (data_folder && FolderLock::in_use(*data_folder)) {
    std::fprintf(stderr, "%s is already running\n", product_name.c_str());
    return nullptr;
  }
  if (!registered) app.reset();
  return std::unique_ptr<SessionInstance>(new SessionInstance(std::move(app)));
}

SessionInstance::SessionInstance(GObjectPtr<GtkApplication> app) : app_(std::move(app)) {
  if (app_) g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
}

SessionInstance::~SessionInstance() {
  if (app_) g_signal_handlers_disconnect_by_data(app_.get(), this);
}

void SessionInstance::run() {
  if (quit_) return;
  if (!app_) return gtk_main();
  // The loop of a GApplication runs while it is held; its end gives the id back on the bus.
  g_application_hold(G_APPLICATION(app_.get()));
  (void)g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
  g_application_release(G_APPLICATION(app_.get()));
}

void SessionInstance::quit() {
  if (quit_) return;
  quit_ = true;
  if (app_) g_application_quit(G_APPLICATION(app_.get()));
  else if (gtk_main_level() > 0) gtk_main_quit();
}

void SessionInstance::on_activate(GApplication*, gpointer self) {
  auto* instance = static_cast<SessionInstance*>(self);
  if (instance->show_) instance->show_();
}

}  // namespace tarvolin::gtk
