// The desktop's scale on X11, as the toolkits read it: GDK_SCALE, which
// the user or the session sets for GTK programs, and the Xft.dpi
// resource, which desktops set to 96 times their scale and xrdb loads
// into the server. The room is the root window's work area (the window
// manager's _NET_WORKAREA) or, without one, the whole screen.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/x11_desktop_scale.h"
#include "platform/private/x11_window_system.h"

namespace platform {

namespace {

// A whole number from 1 on with nothing after it; 0 otherwise.
int32_t whole_scale(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1) return 0;
  return value > 1000 ? 1000 : static_cast<int32_t>(value);
}

int32_t scale_from_resources(const char* resources) {
  if (resources == nullptr) return 0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0;
  char* type = nullptr;
  XrmValue value{};
  int32_t scale = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    double dpi = std::strtod(value.addr, &end);
    if (end != value.addr) scale = scale_from_dpi(dpi);
  }
  XrmDestroyDatabase(database);
  return scale;
}

// The first desktop's work area, when the window manager publishes one.
bool work_area(Display* d, int32_t& width, int32_t& height) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return false;
  bool found = false;
  if (data != nullptr && type == XA_CARDINAL && format == 32 && count >= 4) {
    // Format 32 items arrive as longs on the client side.
    const long* area = reinterpret_cast<const long*>(data);
    if (area[2] > 0 && area[3] > 0) {
      width = static_cast<int32_t>(area[2]);
      height = static_cast<int32_t>(area[3]);
      found = true;
    }
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

int32_t desktop_scale_from(const char* gdk_scale, const char* resources) {
  int32_t scale = whole_scale(gdk_scale);
  return scale != 0 ? scale : scale_from_resources(resources);
}

desktop_scale query_desktop_scale() {
  desktop_scale answer;
  early_connection connection;
  Display* d = connection.display;
  // Without a display the window library reports the failure itself.
  if (d == nullptr) return answer;
  answer.scale = desktop_scale_from(std::getenv("GDK_SCALE"), XResourceManagerString(d));
  if (!work_area(d, answer.room_width, answer.room_height)) {
    answer.room_width = DisplayWidth(d, DefaultScreen(d));
    answer.room_height = DisplayHeight(d, DefaultScreen(d));
  }
  return answer;
}

}  // namespace platform
