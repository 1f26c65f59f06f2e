// Placing the window on screen. Kept apart because the X11 headers define macros (Status,
// Bool) that clash with the host's own names.
#pragma once

#include <gtk/gtk.h>

namespace tarnwick::platform {

// A "map" handler: moves the window to the middle of its monitor. GTK 4 leaves placement to
// the window manager; on X11 the window is moved once it is mapped, other display servers
// centre new windows themselves and this does nothing there.
void centre_on_monitor(GtkWidget* widget, gpointer unused);

}  // namespace tarnwick::platform
