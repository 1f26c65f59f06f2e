// The orderly end of the program: before the window goes, the page writes every pending save
// (globalThis.tarnwickFlushPendingSaves) and the host waits for the commit, at most
// kCloseFlushBound. The same flush runs, without waiting, when the window loses the focus or
// is minimised. Main thread only.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"

namespace tarnwick::platform {
namespace {

constexpr guint kCloseFlushBoundMs = 3000;
constexpr const char* kFlushBody =
    "return globalThis.tarnwickFlushPendingSaves ? await globalThis.tarnwickFlushPendingSaves() : null;";

// What the page answered: null when it had no flush function, else {written, failed, errors}.
// Returns the failure text, or nothing when every save was written.
std::optional<std::string> describe_flush_failures(GObject* view, GAsyncResult* result, bool* cancelled) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    *cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string message = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return "the page could not write its pending saves: " + message;
  }
  char* json_text = jsc_value_to_json(value, 0);
  g_object_unref(value);
  const auto answer = nlohmann::json::parse(json_text != nullptr ? json_text : "null", nullptr, false);
  g_free(json_text);
  if (!answer.is_object()) return std::nullopt;
  const auto failed = answer.value("failed", 0);
  if (failed <= 0) return std::nullopt;
  std::string message = std::to_string(failed) + " pending save(s) could not be written";
  if (const auto errors = answer.find("errors"); errors != answer.end() && errors->is_array()) {
    for (const auto& item : *errors) {
      if (item.is_string()) message += "; " + item.get<std::string>();
    }
  }
  return message;
}

void call_flush(Application& app, GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
  webkit_web_view_call_async_javascript_function(app.view, kFlushBody, -1, nullptr, nullptr, nullptr, cancellable,
                                                 done, data);
}

void on_close_flush_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* app = static_cast<Application*>(data);
  bool cancelled = false;
  const auto failure = describe_flush_failures(view, result, &cancelled);
  // A cancelled flush was given up by the bound, which already closed the window.
  if (cancelled || app->close_confirmed) return;
  if (app->close_flush_timeout != 0) {
    g_source_remove(app->close_flush_timeout);
    app->close_flush_timeout = 0;
  }
  if (failure) log_error(*failure);
  log_debug("pending saves written in " + std::to_string((g_get_monotonic_time() - app->close_requested_at) / 1000) +
            " ms; closing");
  close_now(*app);
}

gboolean on_close_flush_bound(gpointer data) {
  auto* app = static_cast<Application*>(data);
  app->close_flush_timeout = 0;
  std::fprintf(stderr, "tarnwick: pending saves were not confirmed within %u s; closing anyway\n",
               kCloseFlushBoundMs / 1000);
  std::fflush(stderr);
  g_cancellable_cancel(app->close_flush_cancellable);
  close_now(*app);
  return G_SOURCE_REMOVE;
}

// --- Focus loss and minimising: write what is pending, keep running -----------------------------

void on_focus_flush_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* app = static_cast<Application*>(data);
  bool cancelled = false;
  if (const auto failure = describe_flush_failures(view, result, &cancelled); failure && !cancelled) {
    log_warning(*failure);
  }
  app->focus_flush_running = false;
}

void flush_in_background(Application& app) {
  if (app.view == nullptr || app.closing || app.web_process_down || app.focus_flush_running) return;
  app.focus_flush_running = true;
  call_flush(app, nullptr, on_focus_flush_done, &app);
}

void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  if (!gtk_window_is_active(GTK_WINDOW(window))) flush_in_background(*static_cast<Application*>(data));
}

void on_surface_state_changed(GObject* surface, GParamSpec*, gpointer data) {
  const GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
  if ((state & GDK_TOPLEVEL_STATE_MINIMIZED) != 0) flush_in_background(*static_cast<Application*>(data));
}

void on_window_realized(GtkWidget* window, gpointer data) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface != nullptr && GDK_IS_TOPLEVEL(surface)) {
    g_signal_connect(surface, "notify::state", G_CALLBACK(on_surface_state_changed), data);
  }
}

gboolean on_window_close_request(GtkWindow*, gpointer data) {
  auto* app = static_cast<Application*>(data);
  if (app->close_confirmed) return FALSE;
  request_orderly_close(*app);
  return TRUE;
}

// A first signal closes in order; a second one during the wait ends the program at once.
gboolean on_end_signal(gpointer data) {
  auto* app = static_cast<Application*>(data);
  if (app->closing) {
    std::fprintf(stderr, "tarnwick: asked again to end; closing without waiting for pending saves\n");
    std::fflush(stderr);
    if (app->close_flush_cancellable != nullptr) g_cancellable_cancel(app->close_flush_cancellable);
    close_now(*app);
  } else {
    request_orderly_close(*app);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void close_now(Application& app) {
  app.close_confirmed = true;
  if (app.close_flush_timeout != 0) {
    g_source_remove(app.close_flush_timeout);
    app.close_flush_timeout = 0;
  }
  // The window goes from the screen at once; taking the web view apart is left to the end of the
  // process, which ends its web processes all the same.
  if (app.window != nullptr) gtk_widget_set_visible(GTK_WIDGET(app.window), FALSE);
  if (app.gtk_application != nullptr) g_application_quit(G_APPLICATION(app.gtk_application));
}

void request_orderly_close(Application& app) {
  if (app.closing || app.close_confirmed) return;
  if (app.view == nullptr || app.web_process_down) {
    close_now(app);
    return;
  }
  app.closing = true;
  app.close_requested_at = g_get_monotonic_time();
  app.close_flush_cancellable = g_cancellable_new();
  app.close_flush_timeout = g_timeout_add(kCloseFlushBoundMs, on_close_flush_bound, &app);
  call_flush(app, app.close_flush_cancellable, on_close_flush_done, &app);
}

void connect_orderly_close(Application& app) {
  g_signal_connect(app.window, "close-request", G_CALLBACK(on_window_close_request), &app);
  g_signal_connect(app.window, "notify::is-active", G_CALLBACK(on_active_changed), &app);
  g_signal_connect(app.window, "realize", G_CALLBACK(on_window_realized), &app);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_end_signal, &app);
}

}  // namespace tarnwick::platform
