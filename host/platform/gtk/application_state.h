// The state of the running program on GTK, shared by the files of this folder: the window, its
// web view, the orderly close and the web process's health. Everything here lives on the main
// thread and is touched from there only.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <deque>
#include <optional>
#include <string>

#include "host/platform/platform.h"

namespace tarnwick::platform {

struct Application {
  const AppSpec* spec = nullptr;
  GtkApplication* gtk_application = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string origin_prefix;  // "tarnwick://app/"
  bool icon_scheduled = false;  // the window gets its icon once the page has loaded

  // The orderly close: one flush of the page's pending saves, then the window goes.
  bool closing = false;          // a close was asked for and the flush is running
  bool close_confirmed = false;  // the window may go now
  gint64 close_requested_at = 0;  // monotonic microseconds
  GCancellable* close_flush_cancellable = nullptr;
  guint close_flush_timeout = 0;
  bool focus_flush_running = false;

  // The web process: when it ended lately (monotonic microseconds), and whether it is down.
  std::deque<gint64> web_process_endings;
  bool web_process_down = false;

  // Set when the program ends because of a failure; run_application returns it.
  std::optional<std::string> failure;
};

// --- application.cpp

// The program's window, or null before it opens and after it closes.
GtkWindow* main_window();

// --- web_view.cpp

// Makes the web view with its own persistent storage, the app origin, the command channel and
// the navigation rules. The view is floating (GTK takes it when it is put in the window).
WebKitWebView* create_web_view(Application& app);

// --- scheme_uploads.cpp

// Answers a POST of the page to `path` (query text `query`) under the app origin: the app's own page
// hands its body to the app's upload handler; anything else is refused. The engine passes no Origin
// header to scheme handlers, so the page marks its uploads with a header of its own, which another
// origin cannot send without a CORS preflight that is never granted here; and the request must come
// from the app's view while it shows the app. (The save token, unguessable and given only to the
// page, names what may be written.) A missing body is answered 411, so the page can fall back to
// its command channel.
void answer_upload(Application& app, WebKitURISchemeRequest* request, const std::string& path, const std::string& query);

// --- storage_quota.cpp

// Sets the storage limits every website data manager is made with from now on: the app origin
// may fill the volume its data lives on, and nothing is evicted under storage pressure.
// Call before the first network session is created.
void keep_storage_whole_and_unevicted();

// --- orderly_close.cpp

// Asks the page to write its pending saves and closes the window once they are committed, or
// after a bounded wait. A second request while the first waits does nothing.
void request_orderly_close(Application& app);

// Closes the window now, without asking the page.
void close_now(Application& app);

// Connects the window's close button, focus loss and minimising, and the SIGTERM, SIGINT and
// SIGHUP handlers of the process, to the orderly close and the pending-save flush.
void connect_orderly_close(Application& app);

// --- web_process_recovery.cpp

// Reloads the interface when the web process ends under the view, and stops with a message
// when it keeps ending.
void connect_web_process_recovery(Application& app);

}  // namespace tarnwick::platform
