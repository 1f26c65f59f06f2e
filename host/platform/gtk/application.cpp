// The program on GTK 4: one GtkApplication per data directory, holding the one window with its
// web view. A second start of the same program finds the first through the session bus, raises
// its window and ends. All GTK and WebKit objects live on the main thread for the whole run.
#include <gtk/gtk.h>
#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <malloc.h>

#include <cstdlib>
#include <filesystem>

#include "host/log.h"
#include "host/platform/gtk/application_state.h"
#include "host/platform/gtk/window_placement.h"
#include "host/platform/platform.h"
#include "host/renderer_choice.h"
extern "C" {
#include "tarnwick_resources.h"
}

namespace tarnwick::platform {
namespace {

Application* g_application = nullptr;

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* app = static_cast<Application*>(data);
  app->window = nullptr;
  app->view = nullptr;
}

// GtkApplication gives a Wayland window its unique name as app_id; with a per-data-folder suffix
// that name no longer matches the desktop entry, so the window takes the application id again.
void on_window_mapped(GtkWidget* window, gpointer data) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (GDK_IS_WAYLAND_TOPLEVEL(surface)) {
    gdk_wayland_toplevel_set_application_id(GDK_TOPLEVEL(surface), static_cast<const char*>(data));
  }
#else
  (void)window;
  (void)data;
#endif
}

// Start-up frees most of what it allocates (decoded web files, responses on their way to the web
// process, GTK's theme parsing), but glibc keeps freed heap pages until the top of the heap is free.
// Once the page has loaded, and again after it has fetched what it loads in idle time, the free
// pages go back to the system.
void give_back_free_heap() { malloc_trim(0); }

// The program icon comes from the executable's resources, in every size it is drawn in. Finding it
// loads the icon theme (the index files and caches of every installed theme) and decodes each size,
// about 50 ms of the main thread at start in our measurements, while the web process waits on that
// thread for its page: so the window gets its icon a second after the page has loaded. Until then a
// taskbar shows the desktop entry's icon.
void set_program_icon(gpointer data) {
  auto* app = static_cast<Application*>(data);
  GdkDisplay* display = gdk_display_get_default();
  gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(display), "/app/tarnwick/tarnwick/icons");
  gtk_window_set_default_icon_name(app->spec->application_id.c_str());
  if (app->window != nullptr) gtk_window_set_icon_name(app->window, app->spec->application_id.c_str());
}

constexpr guint kIconDelayMs = 1000;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  give_back_free_heap();
  g_timeout_add_once(3000, [](gpointer) { give_back_free_heap(); }, nullptr);
  auto* app = static_cast<Application*>(data);
  if (!app->icon_scheduled) {
    app->icon_scheduled = true;
    g_timeout_add_once(kIconDelayMs, set_program_icon, app);
  }
}

void create_window(Application& app) {
  const AppSpec& spec = *app.spec;
  const WindowDescription& description = spec.window;
  app.window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(app.window, app.gtk_application);
  gtk_window_set_title(app.window, description.title.c_str());
  gtk_window_set_default_size(app.window, description.width, description.height);
  gtk_window_set_resizable(app.window, description.resizable);
  gtk_window_set_decorated(app.window, description.decorated);
  gtk_widget_set_name(GTK_WIDGET(app.window), description.label.c_str());
  if (description.centred) g_signal_connect(app.window, "map", G_CALLBACK(centre_on_monitor), nullptr);
  if (!spec.unique_name.empty() && spec.unique_name != spec.application_id) {
    g_signal_connect(app.window, "map", G_CALLBACK(on_window_mapped), const_cast<char*>(spec.application_id.c_str()));
  }
  g_signal_connect(app.window, "destroy", G_CALLBACK(on_window_destroyed), &app);

  app.view = create_web_view(app);
  gtk_window_set_child(app.window, GTK_WIDGET(app.view));
  connect_orderly_close(app);
  connect_web_process_recovery(app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  webkit_web_view_load_uri(app.view, spec.start_url.c_str());
  gtk_window_present(app.window);
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
}

// The first activation opens the window; later ones come from another start of the program
// (through the session bus) and bring the window to the front.
void on_activate(GApplication*, gpointer data) {
  auto* app = static_cast<Application*>(data);
  if (app->window != nullptr) {
    log_debug("another start of the program: raising the window");
    gtk_window_present(app->window);
    return;
  }
  if (app->close_confirmed) return;
  create_window(*app);
}

}  // namespace

// Without a render node under /dev/dri there is no GPU, whatever GL driver is installed.
static bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Before GTK and the web process start (the web process inherits the environment); only the main
// thread runs at this point, so setenv races with no reader.
static void choose_renderer() {
  for (const auto& [name, value] : renderer_environment(process_environment(), has_render_node())) {
    setenv(name.c_str(), value.c_str(), 0);
    log_debug("rendering: " + name + "=" + value);
  }
}

// The engine's collector normally collects only what was made since its last collection, and
// looks at everything only when the whole heap has about doubled. A note left behind keeps its
// page elements (about 2 MB a note, with the editors' layout) alive until such a full collection,
// so clicking from note to note made the web process climb by 100 MB and more between its memory
// checks, at times by 400. Collecting the whole heap every time frees them at the next collection;
// switching notes got quicker and start-up no costlier in our measurements. A user's own setting wins.
static void choose_collector() {
  setenv("JSC_useGenerationalGC", "0", 0);
}

Status run_application(const AppSpec& spec) {
  // glibc raises its threshold for giving blocks their own mapping to the largest block freed so
  // far, so after the first decoded script every later one lands in the heap and stays there; a
  // fixed threshold keeps every block of 128 KiB or more in a mapping of its own, gone when freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  choose_renderer();
  choose_collector();
  // The program name is the X11 WM_CLASS of every window, the display's leader window included,
  // which GTK makes while it opens the display: it must be set first.
  g_set_prgname(spec.application_id.c_str());
  if (!gtk_init_check()) return make_error("cannot open a display");
  tarnwick_resources_register_resource();

  Application app;
  app.spec = &spec;
  app.origin_prefix = spec.scheme + "://" + spec.host + "/";

  g_set_application_name(spec.window.title.c_str());

  const std::string& name = spec.unique_name.empty() ? spec.application_id : spec.unique_name;
  if (!g_application_id_is_valid(name.c_str())) return make_error("not a valid application name: " + name);
  app.gtk_application = gtk_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app.gtk_application, "activate", G_CALLBACK(on_activate), &app);

  // Without a session bus GApplication runs on its own, as if no other start existed.
  g_application = &app;
  char* arguments[] = {const_cast<char*>(spec.application_id.c_str()), nullptr};
  const int status = g_application_run(G_APPLICATION(app.gtk_application), 1, arguments);
  g_application = nullptr;
  if (app.close_requested_at != 0) {
    log_debug("the window closed " + std::to_string((g_get_monotonic_time() - app.close_requested_at) / 1000) +
              " ms after the close request");
  }
  g_object_unref(app.gtk_application);
  if (app.close_flush_cancellable != nullptr) g_object_unref(app.close_flush_cancellable);
  if (app.failure) return make_error(*app.failure);
  if (status != 0) return make_error("the application ended with status " + std::to_string(status));
  return ok_status();
}

void quit_application() {
  if (g_application != nullptr) request_orderly_close(*g_application);
}

GtkWindow* main_window() { return g_application != nullptr ? g_application->window : nullptr; }

}  // namespace tarnwick::platform
