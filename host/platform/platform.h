// The operating-system layer of the host: the window with its web view, serving the asset
// table under the app origin, the message channel, threads and the system's link handler.
// One implementation per OS lives in a folder beside this header (gtk/ on Linux); the rest
// of the host sees only these declarations.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/config.h"
#include "host/result.h"

namespace tarnwick::platform {

// A response to a request under the app origin.
struct AssetResponse {
  std::shared_ptr<const std::string> bytes;
  std::string content_type;
};

// Serves a path under the app origin ("/index.html"); the path is already percent-decoded.
using AssetHandler = std::function<Result<AssetResponse>(const std::string& path)>;

// Receives one message of the page, as JSON text, with the reply that answers it.
// Called on the main thread; the reply may be answered later from any thread.
using MessageHandler = std::function<void(const std::string& message_json, std::shared_ptr<CommandReply> reply)>;

// Receives the body of a POST request of the page to `path` under the app origin (the query text
// still percent-encoded); `done` (from any thread) answers it, an error text as a refusal.
using UploadHandler = std::function<void(const std::string& path, const std::string& query, std::string body,
                                         std::function<void(Status)> done)>;

struct AppSpec {
  std::string application_id;   // also the name of the window icon
  // The name one running program holds on the session bus; a second start with the same name
  // raises the first window and ends. Empty: the application id.
  std::string unique_name;
  WindowDescription window;
  std::string scheme;           // "tarnwick"
  std::string host;             // "app"
  std::string start_url;        // loaded into the web view at start
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  std::vector<std::string> document_start_scripts;  // added to every page before its own scripts
  std::string message_handler_name;                  // window.webkit.messageHandlers.<name>
  AssetHandler serve_asset;
  MessageHandler on_message;
  // POST requests of the app's own page under the app origin; unset: refused.
  UploadHandler on_upload;
  // Links leaving the app origin that the user asked to open (a click, a new window) go here
  // instead of the web view; it decides whether to hand them to the system.
  std::function<void(const std::string& url)> on_external_link;
};

// Creates the window from `spec`, loads the start page and runs the event loop on the calling
// (main) thread until the window is closed. When a program of the same unique name already runs,
// raises its window instead and returns at once. Before the window closes (close button, SIGTERM,
// SIGINT, SIGHUP) the page is asked to write its pending saves, with a bounded wait. Fails when
// the display or the window cannot be set up, or when the web process keeps ending.
Status run_application(const AppSpec& spec);

// Closes the window from the main thread as the close button does (pending saves are written
// first); run_application then returns.
void quit_application();

// Runs `job` on a new thread with the given name and stack size and waits for it to end.
// Fails when the thread cannot be created.
Status run_on_new_thread_and_wait(const std::string& name, std::size_t stack_bytes, const std::function<void()>& job);

// Queues `job` to run on the main thread's event loop. Safe from any thread.
void post_to_main_thread(std::function<void()> job);

// Receives the outcome of a file dialog on the main thread: the chosen path, nothing when the
// user cancelled, or an error text with a file error code ("invalid: …").
using FileDialogDone = std::function<void(Result<std::optional<std::filesystem::path>>)>;

// Shows the system's file dialog for `request`, modal to the window: a save dialog with the
// suggested name and a filter for the kind (asking before it replaces a file), an open dialog
// with that filter, or a folder chooser. Call on the main thread; `done` is called once.
void show_file_dialog(const FileDialogRequest& request, FileDialogDone done);

// Hands `uri` to the system's default handler for its scheme, without a shell; `done` is called
// on the main thread once the handler was started or could not be.
void open_with_default_handler(const std::string& uri, std::function<void(Status)> done);

}  // namespace tarnwick::platform
