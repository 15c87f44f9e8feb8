/*
 * Shows a native file chooser for an open request and hands the choice to a callback as JSON: one
 * path string, an array of paths when several may be chosen, or null on cancel or an empty choice.
 * open() builds and shows the chooser, then parks it with the callback in a heap PendingDialog.
 * on_response reads the choice, releases the chooser and the record, and only then calls the
 * callback.
 */
#include "shell/gtk/gtk_dialogs.h"

#include <cctype>

namespace tarvolin::gtk {

namespace {

// Links one shown dialog to its callback; on_response deletes it.
struct PendingDialog {
  GtkFileChooserNative* native;
  bool multiple;
  std::function<void(nlohmann::json)> done;
};

nlohmann::json chosen(GtkFileChooser* chooser, bool multiple) {
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  nlohmann::json paths = nlohmann::json::array();
  for (GSList* n = names; n; n = n->next) {
    paths.push_back(static_cast<const char*>(n->data));
  }
  g_slist_free_full(names, g_free);
  // An accepted dialog with no file still yields null, the same as a cancel.
  if (paths.empty()) return nullptr;
  if (!multiple) return paths[0];
  return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  nlohmann::json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) result = chosen(GTK_FILE_CHOOSER(dialog), pending->multiple);
  // The callback is moved out first, because deleting the record would destroy it; the unref drops
  // the reference that gtk_file_chooser_native_new returned.
  auto done = std::move(pending->done);
  g_object_unref(pending->native);
  delete pending;
  done(std::move(result));
}

// A glob matching `extension` in any letter case ("mp4" -> "*.[mM][pP]4").
std::string extension_pattern(const std::string& extension) {
  // "*" stays a match-all glob rather than becoming "*.*".
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Glob characters are escaped so they match literally, e.g. "a?" -> "*.[aA]\?".
      pattern += '\\';
      pattern += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

void GtkDialogs::open(const OpenDialogOptions& options, std::function<void(nlohmann::json)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.directory ? "Select Folder" : (options.multiple ? "Open Files" : "Open File");
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title, parent_, action, options.directory ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  auto* pending = new PendingDialog{native, options.multiple, std::move(done)};
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace tarvolin::gtk
