#pragma once
// Reports files dragged over and dropped onto the web view as the page's drag-and-drop events.
// The page's DOM never sees file paths, so they come from here.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvolin::gtk {

class DropTarget {
 public:
  // `emit(event, payload)` is called on the main thread.
  using Emit = std::function<void(const char* event, std::string payload)>;

  DropTarget(GtkWidget* view, Emit emit);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                      gpointer);
  static gboolean on_leave_idle(gpointer);

  void publish_drop(GdkDragContext* ctx, guint time);
  void cancel_pending_leave();

  GtkWidget* view_;
  Emit emit_;
  GdkDragContext* drag_ = nullptr;  // identifies the current drag; not owned
  std::vector<std::string> paths_;
  bool inside_ = false;
  bool drop_waits_for_data_ = false;
  guint leave_source_ = 0;
  std::vector<gulong> handlers_;
};

}  // namespace tarvolin::gtk
