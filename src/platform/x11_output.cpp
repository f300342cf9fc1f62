// Output held back by Xlib, looked at without a system call. Alone in its
// file, and its internal header last: that header defines macros (min,
// max) that clash with the standard library's names.
#include "platform/private/x11_window_system.h"

// clang-format off
#include <X11/Xlibint.h>
// clang-format on

namespace platform {

void flush_if_buffered(Display* d) {
  if (d->bufptr != d->buffer) XFlush(d);
}

}  // namespace platform
