// Test tool: asks an X11 window to close the way a window manager's close button does, with a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (xdotool's windowclose destroys the
// window instead, which skips the program's own close handling).
// Usage: send_close_request <window id, decimal or 0x hex>; uses $DISPLAY. Exits 1 on failure.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  if (!sent) std::fprintf(stderr, "the close request could not be sent\n");
  return sent ? 0 : 1;
}
