// The program window's identity on X11: class, process id, icon and the
// size hints that keep the windowed client size (640 x 400 times the zoom)
// from being resized by a window manager, lifted while the window is full
// screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_window_icon.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// Keeps what the window library put into the size hints and changes only
// the minimum and maximum.
void set_size_hints(Display* d, Window w, bool fixed) {
  XSizeHints* hints = XAllocSizeHints();
  if (hints == nullptr) return;
  long supplied = 0;
  if (XGetWMNormalHints(d, w, hints, &supplied) == 0) hints->flags = 0;
  if (fixed) {
    const client_size size = windowed_client_size();
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = size.width;
    hints->min_height = hints->max_height = size.height;
  } else {
    hints->flags &= ~(PMinSize | PMaxSize);
  }
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
}

void set_class(Display* d, Window w) {
  XClassHint* class_hint = XAllocClassHint();
  if (class_hint == nullptr) return;
  char name[] = "zukunftswert";
  char class_name[] = "Zukunftswert";
  class_hint->res_name = name;
  class_hint->res_class = class_name;
  XSetClassHint(d, w, class_hint);
  XFree(class_hint);
}

void set_pid(Display* d, Window w) {
  // Format 32 properties travel as longs on the client side.
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

void set_icon(Display* d, Window w) {
  std::vector<long> icon(window_icon_data, window_icon_data + window_icon_length);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

}  // namespace

void set_window_identity(Display* d, Window w) {
  if (d == nullptr || w == 0) return;
  set_class(d, w);
  set_pid(d, w);
  set_icon(d, w);
  set_size_hints(d, w, true);
  XFlush(d);
}

void set_window_size_fixed(bool fixed) {
  Window w = program_window();
  if (w == 0) return;
  Display* d = XOpenDisplay(display_name());
  if (d == nullptr) return;
  set_size_hints(d, w, fixed);
  XCloseDisplay(d);
}

}  // namespace platform
