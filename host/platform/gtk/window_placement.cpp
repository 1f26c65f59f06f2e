// Centring the window on X11 displays.
#include "host/platform/gtk/window_placement.h"

#include <gdk/x11/gdkx.h>

namespace tarnwick::platform {

void centre_on_monitor(GtkWidget* widget, gpointer) {
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (surface == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // At the first map the surface may not have its final size yet; the default size is the one
  // the window is being given.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  if (width <= 0 || height <= 0) {
    width = gdk_surface_get_width(surface);
    height = gdk_surface_get_height(surface);
  }
  const int scale = gdk_surface_get_scale_factor(surface);
  const int x = area.x + (area.width - width) / 2;
  const int y = area.y + (area.height - height) / 2;
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}

}  // namespace tarnwick::platform
