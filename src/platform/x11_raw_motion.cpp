// Raw mouse motion from XInput 2: the device's own movement before the
// server accelerates or clamps it, as the mouse reports it.
#include <X11/extensions/XInput2.h>

#include <cmath>
#include <cstring>

#include "platform/private/x11_window_system.h"

namespace platform {

bool raw_motion_select(Display* d, int& xi_opcode) {
  int first_event = 0, first_error = 0;
  if (!d || !XQueryExtension(d, "XInputExtension", &xi_opcode, &first_event, &first_error))
    return false;
  // Announcing 2.2 lets the server send raw events on the root window even
  // while another client holds a grab; anything from 2.0 on will do.
  int major = 2, minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)];
  std::memset(bits, 0, sizeof bits);
  XISetMask(bits, XI_RawMotion);
  // Key presses and releases anywhere keep the held keys current.
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return false;
  XFlush(d);
  return true;
}

bool raw_motion_read(Display* d, int xi_opcode, XEvent& event, int32_t& dx, int32_t& dy) {
  if (event.type != GenericEvent || event.xcookie.extension != xi_opcode) return false;
  if (!XGetEventData(d, &event.xcookie)) return false;
  const bool raw = event.xcookie.evtype == XI_RawMotion;
  if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease) {
    const auto* e = static_cast<const XIRawEvent*>(event.xcookie.data);
    key_state_raw_key(static_cast<unsigned>(e->detail), event.xcookie.evtype == XI_RawKeyPress);
  }
  if (raw) {
    const auto* e = static_cast<const XIRawEvent*>(event.xcookie.data);
    // raw_values holds one value for each valuator set in the mask, in
    // order; valuators 0 and 1 are x and y.
    double moved[2] = {0, 0};
    const double* value = e->raw_values;
    const int valuators = e->valuators.mask_len * 8;
    for (int i = 0; i < valuators && i < 2; ++i)
      if (XIMaskIsSet(e->valuators.mask, i)) moved[i] = *value++;
    dx = static_cast<int32_t>(std::lround(moved[0]));
    dy = static_cast<int32_t>(std::lround(moved[1]));
  }
  XFreeEventData(d, &event.xcookie);
  return raw;
}

}  // namespace platform
