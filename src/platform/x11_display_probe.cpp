// Whether the program's window can be shown: a display that opens.
#include <X11/Xlib.h>

#include "platform/private/platform_state.h"
#include "platform/terminal_io.h"

namespace platform {

bool window_system_available() {
  // The display the window library would open: "-display", else $DISPLAY.
  Display* d = XOpenDisplay(display_name());
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace platform
