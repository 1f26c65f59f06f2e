// Uploads of the page to the app origin: a POST's body, read here and handed to the window's upload
// handler, answered with a status and a short text. Checks who may upload (see answer_upload).
#include <optional>
#include <string>
#include <utility>

#include "host/file_transfer.h"
#include "host/platform/gtk/application_state.h"

namespace tarnwick::platform {
namespace {

// Answers a request with `status` and a short text (the error text of a refused upload, or "ok").
void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The whole body of a request: nothing when it has none, an error past `limit` bytes or on a failed read.
std::optional<Result<std::string>> request_body(WebKitURISchemeRequest* request, std::size_t limit) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return std::nullopt;
  std::string bytes;
  std::optional<Result<std::string>> outcome;
  char buffer[64 * 1024];
  while (!outcome) {
    const gssize read = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
    if (read < 0) {
      outcome = Error{"failed: the request body could not be read"};
    } else if (read == 0) {
      outcome = std::move(bytes);
    } else if (bytes.size() + static_cast<std::size_t>(read) > limit) {
      outcome = Error{"invalid: more than 8 MiB in one call"};
    } else {
      bytes.append(buffer, static_cast<std::size_t>(read));
    }
  }
  g_object_unref(body);
  return outcome;
}

bool shows_app(const Application& app) {
  const char* uri = webkit_web_view_get_uri(app.view);
  return uri != nullptr && g_str_has_prefix(uri, app.origin_prefix.c_str());
}

}  // namespace

void answer_upload(Application& app, WebKitURISchemeRequest* request, const std::string& path, const std::string& query) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* mark = headers != nullptr ? soup_message_headers_get_one(headers, "X-Tarnwick-Upload") : nullptr;
  const std::string own_origin = app.origin_prefix.substr(0, app.origin_prefix.size() - 1);
  if (!app.spec->on_upload || webkit_uri_scheme_request_get_web_view(request) != app.view ||
      !shows_app(app) || (origin != nullptr && own_origin != origin) ||
      g_strcmp0(mark, "1") != 0) {
    finish_with_text(request, 403, "invalid: uploads are accepted from the app only");
    return;
  }
  auto body = request_body(request, kMaxChunkBytes);
  if (!body) return finish_with_text(request, 411, "invalid: the request carries no body");
  if (!*body) return finish_with_text(request, 400, body->error());
  g_object_ref(request);
  app.spec->on_upload(path, query, std::move(body->value()), [request](Status status) {
    post_to_main_thread([request, status] {
      if (status) {
        finish_with_text(request, 200, "ok");
      } else {
        finish_with_text(request, 400, status.error());
      }
      g_object_unref(request);
    });
  });
}

}  // namespace tarnwick::platform
