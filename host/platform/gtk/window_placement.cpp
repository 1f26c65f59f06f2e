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
  const int scale = gdk_surface_get_scale_factor(surface);
  const int x = area.x + (area.width - gdk_surface_get_width(surface)) / 2;
  const int y = area.y + (area.height - gdk_surface_get_height(surface)) / 2;
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale, y * scale);
}

}  // namespace tarnwick::platform
