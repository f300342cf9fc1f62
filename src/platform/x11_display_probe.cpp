// Whether the program's window can be shown: a display that opens; and the
// one connection that serves every question asked of the server before the
// window exists.
#include <X11/Xlib.h>

#include <string>

#include "platform/private/platform_state.h"
#include "platform/private/x11_window_system.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {

// Every connection costs the server's handshake and Xlib's set-up (a dozen
// round trips, more on a busy machine), so the display opened to see
// whether it opens stays open for the start-up questions that follow.
struct early_state {
  std::mutex mutex;
  Display* display = nullptr;
  bool tried = false;
  std::string name;  // the display name it was opened with
};

// Never destroyed: a thread may still ask while the process ends.
early_state& early() {
  static early_state* state = new early_state;
  return *state;
}

std::string current_name() { return display_name() ? display_name() : ""; }

}  // namespace

early_connection::early_connection() : lock(early().mutex) {
  early_state& e = early();
  // Asked for another display since: that one answers now.
  if (e.tried && e.name != current_name()) {
    if (e.display) XCloseDisplay(e.display);
    e.display = nullptr;
    e.tried = false;
  }
  if (!e.tried) {
    e.tried = true;
    e.name = current_name();
    e.display = XOpenDisplay(display_name());
  }
  display = e.display;
}

void early_connection_close() {
  early_state& e = early();
  std::lock_guard<std::mutex> lock(e.mutex);
  if (e.display) XCloseDisplay(e.display);
  e.display = nullptr;
  e.tried = false;
}

bool window_system_available() {
  // The display the window library would open: "-display", else $DISPLAY.
  early_connection connection;
  return connection.display != nullptr;
}

}  // namespace platform
