#pragma once
// The native open dialog (GtkFileChooserNative: the portal where there is one, else GTK's own).

#include <gtk/gtk.h>

#include "shell/ipc.h"

namespace tarvolin::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // The window the dialogs belong to; set once it exists.
  void attach(GtkWindow* parent) { parent_ = parent; }

  // Main thread only; `done` runs on the main thread when the dialog closes.
  void open(const OpenDialogOptions& options, std::function<void(nlohmann::json)> done) override;

 private:
  GtkWindow* parent_ = nullptr;
};

}  // namespace tarvolin::gtk
