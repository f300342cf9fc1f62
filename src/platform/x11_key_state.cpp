// X11 implementations: the error handler that our connections share and
// the key states read from the X keyboard. The message box lives in
// x11_message_box.cpp.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// A failed request on one of our connections (for example an owner window
// that is already gone) must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct error_handler_installer {
  error_handler_installer() {
    XInitThreads();
    XSetErrorHandler(ignore_x_error);
    install_display_loss_handler();
  }
};

}  // namespace

void prepare_window_system() { static error_handler_installer installer; }

namespace {

// One connection per thread that asks for key states; kept for the thread's
// life (the housekeeping thread asks every 32 ms).
struct key_state_connection {
  Display* display = nullptr;
  bool tried = false;
  ~key_state_connection() {
    if (display) XCloseDisplay(display);
  }
};

bool key_held(Display* d, const char keys[32], KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
}

bool indicator_on(Display* d, const char* name) {
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  Bool state = False;
  if (!XkbGetNamedIndicator(d, atom, nullptr, &state, nullptr, nullptr)) return false;
  return state != False;
}

}  // namespace

int16_t GetKeyState(int virtual_key) {
  if (key_state_source()) return key_state_source()(virtual_key);
  thread_local key_state_connection connection;
  if (!connection.tried) {
    connection.tried = true;
    prepare_window_system();
    connection.display = XOpenDisplay(display_name());
  }
  Display* d = connection.display;
  if (d == nullptr) return 0;
  switch (virtual_key) {
    case VK_CAPITAL: return indicator_on(d, "Caps Lock") ? 1 : 0;
    case VK_NUMLOCK: return indicator_on(d, "Num Lock") ? 1 : 0;
    case VK_SCROLL: return indicator_on(d, "Scroll Lock") ? 1 : 0;
    default: break;
  }
  char keys[32];
  XQueryKeymap(d, keys);
  bool held = false;
  switch (virtual_key) {
    case VK_LSHIFT: held = key_held(d, keys, XK_Shift_L); break;
    case VK_RSHIFT: held = key_held(d, keys, XK_Shift_R); break;
    case VK_LCONTROL: held = key_held(d, keys, XK_Control_L); break;
    case VK_RCONTROL: held = key_held(d, keys, XK_Control_R); break;
    case VK_LMENU: held = key_held(d, keys, XK_Alt_L); break;
    case VK_RMENU:
      held = key_held(d, keys, XK_Alt_R) || key_held(d, keys, XK_ISO_Level3_Shift);
      break;
    case VK_SHIFT: held = key_held(d, keys, XK_Shift_L) || key_held(d, keys, XK_Shift_R); break;
    case VK_CONTROL:
      held = key_held(d, keys, XK_Control_L) || key_held(d, keys, XK_Control_R);
      break;
    case VK_MENU: held = key_held(d, keys, XK_Alt_L) || key_held(d, keys, XK_Alt_R); break;
    default: break;
  }
  return held ? static_cast<int16_t>(0x8000) : 0;
}

}  // namespace platform
