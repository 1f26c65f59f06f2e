// The floor of the start-up and memory benchmarks: the least a GTK 4 + WebKitGTK 6.0 program
// must do to show a page the way Tarnwick does (one 1300x750 window, one web view, a page and a
// module script served from memory under a custom scheme, a persistent network session, scripts
// added at document start, a message handler with replies). It takes the harness's environment
// (TARNWICK_DATA_DIR, TARNWICK_TEST_SCRIPT) and answers test_report and test_quit like it.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Floor</title>
    <script type="module" src="/main.js"></script>
  </head>
  <body>
    <p id="app"></p>
  </body>
</html>
)html";

// Stands in for the interface's main module: shows a line of text and marks the root element.
constexpr std::string_view kMainModule = R"js(document.getElementById('app').textContent = 'Floor';
document.documentElement.dataset.started = 'true';
)js";

// Shared between main and the message handler; test_quit needs the window to close it, and closing
// it ends the loop.
struct Floor {
  GtkWindow* window = nullptr;
  GMainLoop* loop = nullptr;
};

// Serves the page only from memory: two paths answer with their text, every other path fails with
// G_IO_ERROR_NOT_FOUND.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  std::string_view body;
  const char* content_type = nullptr;
  if (path == "/index.html") {
    body = kPage;
    content_type = "text/html";
  } else if (path == "/main.js") {
    body = kMainModule;
    content_type = "text/javascript";
  } else {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the constant strings in place with no free function, which holds because
  // kPage and kMainModule live for the whole program.
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // Besides the content type, each answer is marked no-cache, giving the engine the same headers
  // on every request.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Once the request has been finished, this function drops its own references to the response and
  // the stream.
  g_object_unref(response);
  g_object_unref(stream);
}

// Answers a page message with null (a reply needs a value of the message's own context).
void reply_null(WebKitScriptMessageReply* reply, JSCValue* message) {
  // The null is made in the context of the message that arrived, since a reply needs a value of
  // that context.
  JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, null_value);
  g_object_unref(null_value);
}

// Takes the name from the message's "command" property when the message is an object whose command
// is a string; otherwise name stays null, which g_strcmp0 accepts, so the message falls through to
// the unknown-command error.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  char* name = nullptr;
  if (jsc_value_is_object(value)) {
    JSCValue* command = jsc_value_object_get_property(value, "command");
    if (jsc_value_is_string(command)) name = jsc_value_to_string(command);
    g_object_unref(command);
  }
  if (g_strcmp0(name, "test_report") == 0) {
    JSCValue* args = jsc_value_object_get_property(value, "args");
    // A missing args object is reported as "{}", anything else as its JSON text.
    char* json = jsc_value_is_undefined(args) ? g_strdup("{}") : jsc_value_to_json(args, 0);
    // Prints one TEST_REPORT line on standard output and flushes at once, so a harness reading the
    // pipe sees it without waiting for buffers.
    std::printf("TEST_REPORT %s\n", json != nullptr ? json : "null");
    std::fflush(stdout);
    g_free(json);
    g_object_unref(args);
    reply_null(reply, value);
  } else if (g_strcmp0(name, "test_quit") == 0) {
    reply_null(reply, value);
    // The reply is sent first and the window is destroyed later from an idle callback; its destroy
    // signal then quits the main loop in main.
    g_idle_add_once([](gpointer window) { gtk_window_destroy(GTK_WINDOW(window)); }, floor->window);
  } else {
    webkit_script_message_reply_return_error_message(reply, "unknown command");
  }
  g_free(name);
  // TRUE tells WebKit that this handler has dealt with the reply.
  return TRUE;
}

// Reads the whole file at `path` into `source`; false when it cannot be read.
bool read_file(const char* path, std::string& source) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return false;
  source.assign(contents, length);
  g_free(contents);
  return true;
}

}  // namespace

int main() {
  // Both directories of the network session live under this root, so it is required.
  const char* data_root = std::getenv("TARNWICK_DATA_DIR");
  if (data_root == nullptr || *data_root == '\0') {
    std::fprintf(stderr, "tarnwick_floor: TARNWICK_DATA_DIR must name a directory\n");
    return EXIT_FAILURE;
  }
  std::string test_script;
  // The test script is optional: an unset variable is accepted, but a set one whose file cannot be
  // read stops the program.
  if (const char* path = std::getenv("TARNWICK_TEST_SCRIPT"); path != nullptr && !read_file(path, test_script)) {
    std::fprintf(stderr, "tarnwick_floor: cannot read the test script %s\n", path);
    return EXIT_FAILURE;
  }
  // The session's data and cache go in two subfolders, created with 0700 permissions when missing.
  const std::string data_dir = std::string(data_root) + "/data";
  const std::string cache_dir = std::string(data_root) + "/cache";
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0 || g_mkdir_with_parents(cache_dir.c_str(), 0700) != 0) {
    std::fprintf(stderr, "tarnwick_floor: cannot create %s or %s\n", data_dir.c_str(), cache_dir.c_str());
    return EXIT_FAILURE;
  }
  // gtk_init_check returns false when no display can be opened, so that case ends with a message
  // and not a crash.
  if (!gtk_init_check()) {
    std::fprintf(stderr, "tarnwick_floor: cannot open a display\n");
    return EXIT_FAILURE;
  }

  Floor floor;
  // A session with its own data and cache directories keeps its state on disk between runs.
  WebKitNetworkSession* session = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());
  WebKitWebContext* context = webkit_web_context_new();
  // The scheme is registered on this context before the view that uses it is created.
  webkit_web_context_register_uri_scheme(context, "floor", on_scheme_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The test script is added only to the top frame and at document start, so it runs before the
  // page's own scripts.
  if (!test_script.empty()) {
    WebKitUserScript* script = webkit_user_script_new(test_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // The signal is connected with the "tarnwick" detail before the handler of that name is
  // registered, so no message under that name is missed.
  g_signal_connect(content, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_script_message), &floor);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarnwick", nullptr);
  // The view takes the session, context and content manager as construction properties and holds
  // them itself, which is why the local references are dropped just after.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(session);
  g_object_unref(context);
  g_object_unref(content);

  floor.window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(floor.window, "Floor");
  gtk_window_set_default_size(floor.window, 1300, 750);
  floor.loop = g_main_loop_new(nullptr, FALSE);
  // Closing the window, by hand or through test_quit, quits the main loop so main can return.
  g_signal_connect_swapped(floor.window, "destroy", G_CALLBACK(g_main_loop_quit), floor.loop);
  gtk_window_set_child(floor.window, GTK_WIDGET(view));
  // This address reaches on_scheme_request with the path "/index.html".
  webkit_web_view_load_uri(view, "floor://app/index.html");
  gtk_window_present(floor.window);

  // Runs until the window is destroyed; the exit status is success whatever the page reported.
  g_main_loop_run(floor.loop);
  g_main_loop_unref(floor.loop);
  return EXIT_SUCCESS;
}
