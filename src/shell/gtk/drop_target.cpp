#include "shell/gtk/drop_target.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.h"
#include "shell/ipc.h"

namespace tarvolin::gtk {

namespace {

// Drags that start inside this program (text or images of the page) stay WebKit's own.
bool from_outside(GdkDragContext* ctx) { return gtk_drag_get_source_widget(ctx) == nullptr; }

std::string paths_payload(const std::vector<std::string>& paths) {
  nlohmann::json payload = {{"paths", paths}};
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DropTarget::DropTarget(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
  // Connected before WebKit's class handlers run, so these see every notification first.
  handlers_ = {
      g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this),
      g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this),
      g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this),
      g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this),
  };
}

DropTarget::~DropTarget() {
  cancel_pending_leave();
  for (gulong id : handlers_) g_signal_handler_disconnect(view_, id);
}

void DropTarget::cancel_pending_leave() {
  if (leave_source_) g_source_remove(leave_source_);
  leave_source_ = 0;
}

gboolean DropTarget::on_motion(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  if (!from_outside(ctx)) return FALSE;
  if (ctx != self->drag_) {
    self->drag_ = ctx;
    self->paths_.clear();
    self->drop_waits_for_data_ = false;
  }
  if (self->leave_source_) {
    // Left and came back before the leave was told: it never left as far as the page knows.
    self->cancel_pending_leave();
    self->inside_ = true;
  }
  if (!self->inside_) {
    self->inside_ = true;
    self->emit_(kEventDragEnter, "{}");
  } else {
    self->emit_(kEventDragOver, "{}");
  }
  return FALSE;  // WebKit answers the drag (and asks for its data)
}

// GTK sends a leave right before a drop, so the leave is told only once it is clear that no
// drop follows.
void DropTarget::on_leave(GtkWidget*, GdkDragContext* ctx, guint, gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  if (!from_outside(ctx) || !self->inside_ || self->leave_source_) return;
  self->leave_source_ = g_idle_add(on_leave_idle, self);
}

gboolean DropTarget::on_leave_idle(gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  self->leave_source_ = 0;
  self->inside_ = false;
  // No drop followed: this drag is over.
  self->drag_ = nullptr;
  self->paths_.clear();
  self->emit_(kEventDragLeave, "{}");
  return G_SOURCE_REMOVE;
}

gboolean DropTarget::on_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time,
                             gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  if (!from_outside(ctx)) return FALSE;
  self->cancel_pending_leave();
  if (self->paths_.empty() && ctx == self->drag_) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, uri_list, 0, 0);
    GdkAtom target = gtk_drag_dest_find_target(widget, ctx, targets);
    gtk_target_list_unref(targets);
    if (target != GDK_NONE) {
      self->drop_waits_for_data_ = true;
      gtk_drag_get_data(widget, ctx, target, time);
      return TRUE;
    }
  }
  self->publish_drop(ctx, time);
  return TRUE;  // handled here: WebKit must not navigate to the dropped file
}

void DropTarget::publish_drop(GdkDragContext* ctx, guint time) {
  gtk_drag_finish(ctx, TRUE, FALSE, time);
  inside_ = false;
  drop_waits_for_data_ = false;
  drag_ = nullptr;
  emit_(kEventDrop, paths_payload(std::exchange(paths_, {})));
}

void DropTarget::on_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint,
                         GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  if (!from_outside(ctx)) return;
  if (ctx != self->drag_) {
    self->drag_ = ctx;
    self->paths_.clear();
  }
  GStrvPtr uris(gtk_selection_data_get_uris(selection));
  if (uris) {
    self->paths_.clear();
    for (gchar** uri = uris.get(); *uri; ++uri) {
      GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
      if (path) self->paths_.emplace_back(path.get());
    }
  }
  if (self->drop_waits_for_data_) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    self->publish_drop(ctx, time);
  }
}

}  // namespace tarvolin::gtk
