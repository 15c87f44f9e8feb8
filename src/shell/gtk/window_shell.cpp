#include "shell/gtk/window_shell.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/gobject_ptr.h"

namespace tarvolin::gtk {

namespace {

GdkPixbuf* load_icon(std::string_view png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                    png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return pixbuf ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf)) : nullptr;
}

// The page's trace lines name the user's files: written only when the program is started with
// TARVOLIN_TRACE=1, as the window's smoke test and start-up benchmark do.
bool trace_switch_on() {
  const char* value = g_getenv("TARVOLIN_TRACE");
  return value && std::string_view(value) == "1";
}

// A web process that keeps ending (a driver that crashes it on every theme, a page that
// outgrows memory) would keep the window reloading; at this many ends within the span, the
// window says so instead.
constexpr size_t kPageEndsBeforeGivingUp = 3;
constexpr gint64 kPageEndsSpanUs = 60 * G_USEC_PER_SEC;

// What the system offers setup, and the start's check of the data folder before it.
SetupEnv system_setup_env(std::string_view identifier) {
  return SetupEnv{&app_data_root, std::string(identifier), &current_exe};
}

// "scheme://host[:port]" of a URL.
std::string origin_of(const std::string& url) {
  const size_t host = url.find("://");
  if (host == std::string::npos) return url;
  return url.substr(0, url.find('/', host + 3));
}

}  // namespace

void fatal_stop(const std::string& message) {
  constexpr int kFatalExitCode = 101;
  std::string line = message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  // Without running destructors: GTK, WebKit and the task threads may be mid-way.
  _exit(kFatalExitCode);
}

Result<std::unique_ptr<WindowShell>, ShellError> WindowShell::create(AppConfig config,
                                                                      Runtime& runtime,
                                                                      ShellParts parts) {
  g_set_prgname("tarvolin");
  g_set_application_name(std::string(config.product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Err{ShellError{std::string("cannot open display: ") + (display ? display : "")}};
  }
  // Without a data folder there is nothing to check; setup then fails with the system's error.
  auto folder = data_folder(system_setup_env(config.identifier));
  auto instance = SessionInstance::claim(
      std::string(config.identifier), std::string(config.product_name),
      folder ? std::optional<std::filesystem::path>(std::move(*folder)) : std::nullopt);
  if (!instance) return std::unique_ptr<WindowShell>();
  register_asset_scheme(webkit_web_context_get_default());
  std::unique_ptr<WindowShell> shell(new WindowShell(std::move(config), runtime, std::move(parts)));
  shell->instance_ = std::move(instance);
  shell->build_window();
  // A later start of the program in this session shows this window instead of its own.
  shell->instance_->on_show_requested([self = shell.get()] {
    if (self->window_) gtk_window_present(GTK_WINDOW(self->window_));
  });
  return shell;
}

WindowShell::WindowShell(AppConfig config, Runtime& runtime, ShellParts parts)
    : config_(std::move(config)), runtime_(runtime), parts_(std::move(parts)) {
  facilities_ = Facilities{parts_.dialogs.get(), parts_.opener.get()};
  queue_ = MainQueue::create([this](std::vector<PageEvent> events) { deliver(std::move(events)); });
}

WindowShell::~WindowShell() {
  queue_->close();
  drop_.reset();
  page_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void WindowShell::build_window() {
  const WindowConfig& w = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(GTK_WINDOW(window_), std::string(w.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), w.resizable);
  GdkGeometry hints{};
  hints.min_width = w.min_width;
  hints.min_height = w.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = load_icon(config_.icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  auto on_destroy = +[](GtkWidget*, gpointer self) {
    static_cast<WindowShell*>(self)->instance_->quit();
  };
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  PageHooks hooks;
  hooks.call = [this](std::string json, std::shared_ptr<ScriptReply> reply) {
    on_call(std::move(json), std::move(reply));
  };
  hooks.ready = [this] { on_page_ready(); };
  hooks.load_started = [this] { page_ready_ = false; };
  hooks.process_ended = [this](const char* reason) { on_page_process_ended(reason); };
  page_ = std::make_unique<WebPage>(origin_of(config_.start_url()), std::move(hooks), trace_switch_on());
  gtk_widget_set_size_request(page_->widget(), w.min_width, w.min_height);
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());
  drop_ = std::make_unique<DropTarget>(page_->widget(), [this](const char* event, std::string payload) {
    (void)emit(event, std::move(payload));
  });
  if (parts_.dialogs) parts_.dialogs->attach(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
}

int WindowShell::run() {
  // Asked to stop, the program ends the way a closed window does; GLib delivers the signal on
  // the main loop, so nothing runs inside a signal handler.
  int stopped_by = 0;
  std::vector<guint> sources;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct Stop {
      int signal;
      int* stopped_by;
      SessionInstance* instance;
    };
    auto* stop = new Stop{signal, &stopped_by, instance_.get()};
    sources.push_back(g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal,
        [](gpointer data) -> gboolean {
          auto* stop = static_cast<Stop*>(data);
          if (*stop->stopped_by == 0) *stop->stopped_by = stop->signal;
          stop->instance->quit();
          return G_SOURCE_CONTINUE;
        },
        stop, [](gpointer data) { delete static_cast<Stop*>(data); }));
  }
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        static_cast<WindowShell*>(self)->start();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  instance_->run();
  for (guint source : sources) g_source_remove(source);
  return stopped_by;
}

// Setup runs before the page exists, so no call can be served before it has returned.
void WindowShell::start() {
  auto ready = parts_.setup(App{this, &runtime_}, system_setup_env(config_.identifier));
  if (!ready) fatal_stop(setup_failure_message(ready.error()));
  serving_ = true;
  page_->load(config_.start_url());
}

void WindowShell::on_call(std::string call_json, std::shared_ptr<ScriptReply> reply) {
  // Answers go through the queue, behind the events sent before them.
  ReplyFn answer = [queue = queue_, reply](Reply r) {
    queue->post([reply, text = reply_message(r)] { reply->answer(text); });
  };
  if (!serving_) return answer(Reply::failure("the program is still starting"));
  auto message = read_call_message(call_json);
  if (!message) return answer(Reply::failure(message.error()));
  // A shell facility the capability does not grant is routed with no facilities, so the router
  // refuses it.
  const std::string& cmd = message->cmd;
  const bool granted =
      !cmd.starts_with("shell:") || config_.capability.grants(config_.window.label, cmd);
  parts_.dispatch(App{this, &runtime_}, granted ? facilities_ : Facilities{},
                  Call{std::move(message->cmd), std::move(message->body), std::move(answer)});
}

Status<ShellError> WindowShell::emit(std::string_view event, std::string payload) {
  queue_->post_event(PageEvent{std::string(event), std::move(payload)});
  return ok_unit;
}

void WindowShell::deliver(std::vector<PageEvent> events) {
  if (page_lost_) return;
  if (!page_ready_) {
    held_.insert(held_.end(), std::make_move_iterator(events.begin()),
                 std::make_move_iterator(events.end()));
    return;
  }
  page_->run_script(event_dispatch_script(events));
}

void WindowShell::on_page_ready() {
  page_ready_ = true;
  if (held_.empty()) return;
  page_->run_script(event_dispatch_script(held_));
  held_.clear();
}

// The page is loaded again: it lists the jobs from the database as on any load, and the jobs
// themselves never depended on it. Events until the new page is ready are held for it.
void WindowShell::on_page_process_ended(const char* reason) {
  page_ready_ = false;
  const gint64 now = g_get_monotonic_time();
  while (!page_ends_.empty() && now - page_ends_.front() > kPageEndsSpanUs) page_ends_.pop_front();
  page_ends_.push_back(now);
  if (page_ends_.size() >= kPageEndsBeforeGivingUp) {
    std::fprintf(stderr,
                 "the page's web process ended (%s) %zu times within a minute: showing a message "
                 "instead\n",
                 reason, page_ends_.size());
    show_page_lost();
    return;
  }
  std::fprintf(stderr, "the page's web process ended (%s): loading the page again\n", reason);
  if (serving_) page_->load(config_.start_url());
}

// A native label: it needs no web process, which is what keeps failing.
void WindowShell::show_page_lost() {
  page_lost_ = true;
  held_.clear();
  if (!window_) return;
  gtk_container_remove(GTK_CONTAINER(window_), page_->widget());
  GtkWidget* label = gtk_label_new(
      "Tarvolin's page stopped working several times, so it is not loaded again.\n"
      "Conversions already started go on until they end; closing this window stops them.\n"
      "Once they are done, close this window and start Tarvolin again.");
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(window_), label);
  gtk_widget_show(label);
}

}  // namespace tarvolin::gtk
