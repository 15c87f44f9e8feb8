#include "shell/gtk/gio_opener.h"

#include <errno.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>

#include "platform/sys_error.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarvolin::gtk {

namespace {

// The window stays responsive meanwhile, so a file manager that has to start first gets time
// before its folders are opened instead.
constexpr int kShowItemsTimeoutMs = 25000;

Result<std::string, std::string> file_uri(const std::string& path) {
  if (path.empty() || path.front() != '/') return Err{"not an absolute path: " + path};
  GErrorOut error;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) return Err{"cannot open " + path + ": " + error.message()};
  return std::string(uri.get());
}

// Some desktops keep their associations where GIO does not look; xdg-open knows them. It is not
// awaited (it may run as long as the application it starts); the main loop reaps it.
bool spawn_xdg_open(const std::string& path) {
  const gchar* argv[] = {"xdg-open", path.c_str(), nullptr};
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDIN_FROM_DEV_NULL);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &pid,
                     nullptr)) {
    return false;
  }
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return true;
}

// Opens an existing file or folder with its default application: GIO, else xdg-open. A missing
// path fails here, so the fallback is tried only when no handler was found.
Status<std::string> launch_default(const std::string& path) {
  auto uri = file_uri(path);
  if (!uri) return Err{std::move(uri).error()};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return Err{"cannot open " + path + ": " + system_error_text(errno)};
  }
  GErrorOut error;
  if (g_app_info_launch_default_for_uri(uri->c_str(), nullptr, error.out())) return ok_unit;
  if (spawn_xdg_open(path)) return ok_unit;
  return Err{"cannot open " + path + ": " + error.message()};
}

// No file manager answers: open each distinct folder instead.
Status<std::string> open_parent_folders(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    folders.insert(std::filesystem::path(path).parent_path().string());
  }
  for (const std::string& folder : folders) {
    if (auto opened = launch_default(folder); !opened) return opened;
  }
  return ok_unit;
}

// One reveal on its way through the session bus; owned by whichever callback runs next.
struct PendingReveal {
  std::vector<std::string> paths;
  std::vector<std::string> uris;
  Opener::Done done;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GErrorOut error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (!reply) return pending->done(open_parent_folders(pending->paths));
  g_variant_unref(reply);
  pending->done(ok_unit);
}

// org.freedesktop.FileManager1.ShowItems(as uris, s startup_id) on the session bus.
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingReveal> pending(static_cast<PendingReveal*>(data));
  GErrorOut error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (!bus) return pending->done(open_parent_folders(pending->paths));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const std::string& uri : pending->uris) g_variant_builder_add(&list, "s", uri.c_str());
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowItemsTimeoutMs, nullptr, on_show_items, pending.release());
}

}  // namespace

Status<std::string> GioOpener::open_path(const std::string& path) { return launch_default(path); }

void GioOpener::reveal(const std::vector<std::string>& paths, Done done) {
  std::vector<std::string> uris;
  for (const std::string& path : paths) {
    auto uri = file_uri(path);
    if (!uri) return done(Err{std::move(uri).error()});
    uris.push_back(std::move(*uri));
  }
  if (uris.empty()) return done(ok_unit);
  auto* pending = new PendingReveal{paths, std::move(uris), std::move(done)};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, pending);
}

}  // namespace tarvolin::gtk
