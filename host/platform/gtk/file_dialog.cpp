// The system's file dialogs on GTK 4.8: GtkFileChooserNative (the desktop portal's dialog where one
// runs, GTK's own otherwise), modal to the program's window. GTK's save dialog asks before it
// replaces an existing file. Main thread only; the answer comes from the dialog's response.
#include <gtk/gtk.h>

#include <utility>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"
#include "host/platform/platform.h"

namespace tarnwick::platform {
namespace {

// The folder the last dialog ended in, offered by the next one (this run only).
std::string g_last_folder;

struct PendingDialog {
  FileDialogRequest request;
  FileDialogDone done;
};

GtkFileFilter* filter_for(const std::string& kind) {
  GtkFileFilter* filter = gtk_file_filter_new();
  if (kind == "html") {
    gtk_file_filter_set_name(filter, "HTML (*.html)");
    gtk_file_filter_add_pattern(filter, "*.html");
    gtk_file_filter_add_pattern(filter, "*.htm");
  } else {
    gtk_file_filter_set_name(filter, "Tarnwick (*.tarnwick)");
    gtk_file_filter_add_pattern(filter, "*.tarnwick");
  }
  return filter;
}

std::string starting_folder() {
  if (!g_last_folder.empty() && g_file_test(g_last_folder.c_str(), G_FILE_TEST_IS_DIR)) return g_last_folder;
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) chosen = std::filesystem::path(path);
    g_free(path);
    if (file != nullptr) g_object_unref(file);
  }
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  if (response == GTK_RESPONSE_ACCEPT && !chosen) {
    // A place without a local path (a remote location of the file manager) cannot be written with POSIX calls.
    pending->done(make_error("invalid: choose a folder on this computer"));
    return;
  }
  if (chosen) {
    const bool folder = pending->request.mode == FileDialogRequest::Mode::choose_folder;
    g_last_folder = folder ? chosen->string() : chosen->parent_path().string();
  }
  pending->done(std::move(chosen));
}

}  // namespace

void show_file_dialog(const FileDialogRequest& request, FileDialogDone done) {
  GtkWindow* parent = main_window();
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* title = "Save";
  if (request.mode == FileDialogRequest::Mode::open_file) {
    action = GTK_FILE_CHOOSER_ACTION_OPEN;
    title = "Open";
  } else if (request.mode == FileDialogRequest::Mode::choose_folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = "Choose a folder";
  }
  if (!request.title.empty()) title = request.title.c_str();
  // Null labels give GTK's own, translated, button texts.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  GFile* folder = g_file_new_for_path(starting_folder().c_str());
  GError* error = nullptr;
  if (!gtk_file_chooser_set_current_folder(chooser, folder, &error)) {
    log_debug(std::string("file dialog: no starting folder: ") + (error != nullptr ? error->message : "?"));
    g_clear_error(&error);
  }
  g_object_unref(folder);

  if (request.mode != FileDialogRequest::Mode::choose_folder) {
    GtkFileFilter* filter = filter_for(request.kind);
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
    g_object_unref(filter);
  }
  if (request.mode == FileDialogRequest::Mode::save_file) {
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  auto* pending = new PendingDialog{request, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tarnwick::platform
