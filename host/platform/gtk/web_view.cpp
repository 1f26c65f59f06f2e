// The web view on WebKitGTK 6.0: its persistent storage, the app origin served from the asset
// table (and the page's uploads to it), the command channel and the navigation rules. Replies to
// page messages may be answered from other threads: they are carried back to the main thread before
// WebKit is touched.
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"

namespace tarnwick::platform {
namespace {

// --- Replies to page messages --------------------------------------------------------------

// Answers one page message. WebKit's reply object is only touched on the main thread; a reply
// dropped without an answer rejects, so the page's promise never hangs.
class WebKitCommandReply : public CommandReply {
 public:
  WebKitCommandReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~WebKitCommandReply() override {
    if (!answered_) {
      WebKitScriptMessageReply* reply = reply_;
      JSCContext* context = context_;
      post_to_main_thread([reply, context] {
        webkit_script_message_reply_return_error_message(reply, "the host gave no answer");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
      return;
    }
  }

  void resolve(const nlohmann::json& value) override {
    if (answered_.exchange(true)) return;
    finish([json = value.dump()](WebKitScriptMessageReply* reply, JSCContext* context) {
      JSCValue* result = jsc_value_new_from_json(context, json.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
    });
  }

  void reject(const std::string& message) override {
    if (answered_.exchange(true)) return;
    finish([message](WebKitScriptMessageReply* reply, JSCContext*) {
      webkit_script_message_reply_return_error_message(reply, message.c_str());
    });
  }

 private:
  template <typename Answer>
  void finish(Answer answer) {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    post_to_main_thread([reply, context, answer = std::move(answer)] {
      answer(reply, context);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

bool is_app_uri(const Application& app, const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, app.origin_prefix.c_str());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* app = static_cast<Application*>(data);
  // Only the interface itself may command the host.
  if (!is_app_uri(*app, webkit_web_view_get_uri(app->view))) {
    webkit_script_message_reply_return_error_message(reply, "commands are accepted from the app only");
    return TRUE;
  }
  char* json = jsc_value_to_json(value, 0);
  std::string message = json != nullptr ? json : "";
  g_free(json);
  app->spec->on_message(message, std::make_shared<WebKitCommandReply>(reply, jsc_value_get_context(value)));
  return TRUE;
}

// --- The app origin --------------------------------------------------------------------------

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (parsed == nullptr || g_strcmp0(g_uri_get_host(parsed), app->spec->host.c_str()) != 0) {
    if (parsed != nullptr) g_uri_unref(parsed);
    finish_with_error(request, std::string("no such origin: ") + uri);
    return;
  }
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0) {
    const std::string query = g_uri_get_query(parsed) != nullptr ? g_uri_get_query(parsed) : "";
    const std::string upload_path = g_uri_get_path(parsed);
    g_uri_unref(parsed);
    answer_upload(*app, request, upload_path, query);
    return;
  }
  char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  g_uri_unref(parsed);
  if (decoded == nullptr) {
    finish_with_error(request, std::string("malformed address: ") + uri);
    return;
  }
  std::string path = decoded;
  g_free(decoded);

  auto asset = app->spec->serve_asset(path);
  if (!asset) {
    log_warning(asset.error());
    finish_with_error(request, asset.error());
    return;
  }
  // The bytes stay owned by the shared buffer; the stream borrows them without a copy.
  auto* keeper = new std::shared_ptr<const std::string>(asset.value().bytes);
  GBytes* bytes = g_bytes_new_with_free_func((*keeper)->data(), (*keeper)->size(),
                                             [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                             keeper);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset.value().content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.value().content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership of the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Navigation ------------------------------------------------------------------------------

bool is_inner_document(const char* uri) {
  return g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0 || g_str_has_prefix(uri, "blob:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* app = static_cast<Application*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_uri(*app, uri) || is_inner_document(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the app and never opens a second window. What the user asked to
  // open goes to the system, if the host's link rules allow it.
  if (webkit_navigation_action_is_user_gesture(action) && uri != nullptr && app->spec->on_external_link) {
    app->spec->on_external_link(uri);
  } else {
    log_debug(std::string("refused navigation to ") + (uri != nullptr ? uri : "(none)"));
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page may read the clipboard (pasting into the editors); every other request is denied.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The page asked to close its window (window.close()): the same as the close button.
void on_view_close(WebKitWebView*, gpointer data) { request_orderly_close(*static_cast<Application*>(data)); }

// The web process gives back what it can spare (font and glyph caches, decoded pictures, style caches;
// from the higher mark on also garbage and compiled code) whenever its own memory, checked every 5 s,
// passes 100 MB or 120 MB (25 % and 30 % of 400 MB). WebKit's marks, a third and a half of 3 GB checked
// every 30 s, let a long day of switching notes grow the process past 1 GB before anything was given back;
// with 120 and 160 MB it settled 70 to 90 MB above its size at the first note, with these marks 20 to 40
// MB above, and back at that size within a minute of idle.
WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 400);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5.0);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace

WebKitWebView* create_web_view(Application& app) {
  const AppSpec& spec = *app.spec;
  keep_storage_whole_and_unevicted();
  WebKitNetworkSession* session =
      webkit_network_session_new(spec.data_dir.string().c_str(), spec.cache_dir.string().c_str());
  // Tracking prevention deletes the storage of sites the user has not touched for a while.
  webkit_network_session_set_itp_enabled(session, FALSE);
  WebKitWebContext* context = new_web_context();
  webkit_web_context_register_uri_scheme(context, spec.scheme.c_str(), on_scheme_request, &app, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : spec.document_start_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  const std::string signal = "script-message-with-reply-received::" + spec.message_handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, spec.message_handler_name.c_str(),
                                                                         nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(session);
  g_object_unref(context);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, debug_log_enabled());

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &app);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &app);
  return view;
}

}  // namespace tarnwick::platform
