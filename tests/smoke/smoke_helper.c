/* Stand-ins for the window's smoke test, run under Xvfb:
 *   smoke_helper drag X Y PATH...     a window at X,Y that drags PATHs (text/uri-list) by XDND
 *   smoke_helper close WINDOW_ID      asks a window to close (WM_DELETE_WINDOW), as a WM would
 *   smoke_helper file-manager LOG     org.freedesktop.FileManager1 on the session bus; each
 *                                     ShowItems call appends "show URI..." to LOG and is held,
 *                                     as by a file manager still starting, until SIGUSR1
 *                                     answers every held call ("answered N" in LOG)
 */
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A NULL-terminated URI list, filled by run_drag before the main loop and read by on_drag_get
   whenever a drop target asks for data. */
static gchar** drag_uris;

static void on_drag_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* sel, guint info,
                        guint time, gpointer data) {
  gtk_selection_data_set_uris(sel, drag_uris);
}

/* Any end of the drag, whether dropped or cancelled, quits the loop, so the helper serves a single
   drag. */
static void on_drag_end(GtkWidget* w, GdkDragContext* c, gpointer data) { gtk_main_quit(); }

/* main passes argv shifted by one, so argv[1] and argv[2] are X and Y and the paths start at index
   3. For "drag 10 20 /a", argc is 4 here, which gives one URI slot plus a zeroed terminator from
   g_new0. */
static int run_drag(int argc, char** argv) {
  gtk_init(NULL, NULL);
  drag_uris = g_new0(gchar*, argc - 3 + 1);
  /* A path g_filename_to_uri cannot convert leaves NULL in its slot, which ends the list there. */
  for (int i = 3; i < argc; ++i) drag_uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "smoke drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  /* The drag starts with button 1 only, offers just text/uri-list and allows only copying. */
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  /* Destroying the window also quits, so closing it does not leave the helper running. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

static int run_close(const char* id) {
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  /* Base 0 accepts the window id in hex with 0x or in decimal. */
  Window window = (Window)strtoul(id, NULL, 0);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  /* For WM_PROTOCOLS, l[0] names the protocol atom and l[1] carries the timestamp. */
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  /* XCloseDisplay flushes the queued XSendEvent. Without a flush the event would never leave the
     client. */
  XCloseDisplay(display);
  return 0;
}

static const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

/* Invocations not yet answered. on_method appends to this list, and on_release answers every entry
   and empties it. */
static GSList* held_calls;

static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path,
                      const gchar* iface, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer log_path) {
  /* The log is opened per call, so each line is on disk when the test reads it. If it cannot be
     opened, logging is skipped but the call is still held. */
  FILE* log = fopen(log_path, "a");
  GVariantIter* uris;
  const gchar* startup;
  const gchar* uri;
  /* "&s" borrows the startup string, while "as" yields an iterator that must be freed below. */
  g_variant_get(params, "(as&s)", &uris, &startup);
  if (log) fputs("show", log);
  while (g_variant_iter_next(uris, "&s", &uri))
    if (log) fprintf(log, " %s", uri);
  if (log) fputs("\n", log), fclose(log);
  g_variant_iter_free(uris);
  /* Not returning a value keeps the caller waiting, as a slow file manager would. */
  held_calls = g_slist_append(held_calls, invocation);
}

static gboolean on_release(gpointer log_path) {
  guint n = g_slist_length(held_calls);
  /* A NULL value sends an empty reply, and the call hands over the invocation. */
  for (GSList* c = held_calls; c; c = c->next) g_dbus_method_invocation_return_value(c->data, NULL);
  g_slist_free(held_calls);
  held_calls = NULL;
  FILE* log = fopen(log_path, "a");
  if (log) fprintf(log, "answered %u\n", n), fclose(log);
  /* Staying installed lets each later SIGUSR1 answer the next batch. A signal with nothing held
     logs "answered 0". */
  return G_SOURCE_CONTINUE;
}

static void on_bus(GDBusConnection* bus, const gchar* name, gpointer log_path) {
  /* The object is registered on bus acquisition, before the name is owned, so a caller that sees
     the name also finds the object. */
  static const GDBusInterfaceVTable vtable = {on_method, NULL, NULL, {0}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, NULL);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                    &vtable, log_path, NULL, NULL);
  g_dbus_node_info_unref(node);
}

static void on_name(GDBusConnection* bus, const gchar* name, gpointer log_path) {
  /* "ready" is flushed at once so a test reading the piped stdout sees it despite buffering. */
  printf("ready\n");
  fflush(stdout);
}

static int run_file_manager(const char* log_path) {
  g_unix_signal_add(SIGUSR1, on_release, (gpointer)log_path);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, NULL, (gpointer)log_path, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}

int main(int argc, char** argv) {
  /* argc >= 5 means at least one path. Any other form prints usage and exits with 2. */
  if (argc >= 5 && strcmp(argv[1], "drag") == 0) return run_drag(argc - 1, argv + 1);
  if (argc == 3 && strcmp(argv[1], "close") == 0) return run_close(argv[2]);
  if (argc == 3 && strcmp(argv[1], "file-manager") == 0) return run_file_manager(argv[2]);
  fprintf(stderr, "usage: smoke_helper drag X Y PATH... | close WINDOW_ID | file-manager LOG\n");
  return 2;
}
