// What the X11 window system needs before the first connection is opened
// and before any thread of ours starts.
#include <X11/Xlib.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// A failed request on one of our connections (for example an owner window
// that is already gone) must not end the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void set_up_once() {
  // The GL driver's shader cache on disk serves programs that compile
  // shaders; this one draws one texture. The cache's writer thread runs at
  // the lowest priority, and a process ends only once every thread has, so
  // on a busy machine the window's close would wait for it. Set before any
  // thread starts; a value the user chose is kept.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // Several threads talk to the X server: the main thread's connections
  // and the message boxes' own.
  XInitThreads();
  XSetErrorHandler(ignore_x_error);
  install_display_loss_handler();
}

}  // namespace

program_file running_program_file() { return program_file::window_and_terminal; }

void prepare_window_system() {
  static const bool done = (set_up_once(), true);
  (void)done;
}

}  // namespace platform
