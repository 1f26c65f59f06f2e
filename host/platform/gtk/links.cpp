// Opening links with the system's default handler through GIO (the desktop's URI handler
// associations); no shell and no command line is built from the link.
#include <gio/gio.h>

#include <utility>

#include "host/platform/platform.h"

namespace tarnwick::platform {

void open_with_default_handler(const std::string& uri, std::function<void(Status)> done) {
  auto* callback = new std::function<void(Status)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> callback(static_cast<std::function<void(Status)>*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*callback)(ok_status());
        } else {
          std::string message = error != nullptr ? error->message : "the link could not be opened";
          g_clear_error(&error);
          (*callback)(make_error(message));
        }
      },
      callback);
}

}  // namespace tarnwick::platform
