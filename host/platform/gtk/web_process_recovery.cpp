// When the web process ends under the window (a crash, the memory limit), the interface is loaded
// again: everything lives in the store, and the page tells the user once (the start page with
// ?recovered=1). A web process that keeps ending stops the program with a native message, since
// the page cannot be trusted to run then. Main thread only.
#include <cstring>
#include <string>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"
#include "host/platform/gtk/crash_loop_text.h"

namespace tarnwick::platform {
namespace {

constexpr std::size_t kEndingsForCrashLoop = 3;
constexpr gint64 kCrashLoopWindowUs = 60 * G_USEC_PER_SEC;

const char* describe(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the host";
  }
  return "ended";
}

void on_crash_loop_response(GtkDialog* dialog, int, gpointer data) {
  auto* app = static_cast<Application*>(data);
  gtk_window_destroy(GTK_WINDOW(dialog));
  close_now(*app);
}

void show_crash_loop_message(Application& app) {
  const CrashLoopText& text = crash_loop_text(g_get_language_names());
  GtkWidget* dialog = gtk_message_dialog_new(app.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", text.heading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.body);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text.quit, GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), app.spec->window.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_crash_loop_response), &app);
  gtk_window_present(GTK_WINDOW(dialog));
}

std::string recovered_start_url(const std::string& start_url) {
  return start_url + (std::strchr(start_url.c_str(), '?') == nullptr ? "?" : "&") + "recovered=1";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* app = static_cast<Application*>(data);
  app->web_process_down = true;
  if (app->closing || app->close_confirmed) {
    log_warning(std::string("the web process ") + describe(reason) + " while the window was closing");
    close_now(*app);
    return;
  }
  const gint64 now = g_get_monotonic_time();
  app->web_process_endings.push_back(now);
  while (!app->web_process_endings.empty() && now - app->web_process_endings.front() > kCrashLoopWindowUs) {
    app->web_process_endings.pop_front();
  }
  if (app->web_process_endings.size() >= kEndingsForCrashLoop) {
    app->failure = "the web process ended " + std::to_string(app->web_process_endings.size()) +
                   " times within a minute; not loading the interface again";
    log_error(*app->failure);
    show_crash_loop_message(*app);
    return;
  }
  log_error(std::string("the web process ") + describe(reason) + "; loading the interface again");
  app->web_process_down = false;
  webkit_web_view_load_uri(view, recovered_start_url(app->spec->start_url).c_str());
}

}  // namespace

void connect_web_process_recovery(Application& app) {
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
}

}  // namespace tarnwick::platform
