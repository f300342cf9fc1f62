// How the X11 desktop says what scale it gives its windows.
#pragma once
#include <cstdint>

namespace platform {

// The desktop's whole-number scale from the value of GDK_SCALE (null when
// unset) and the X server's resource string (the RESOURCE_MANAGER
// property that xrdb loads; null when there is none): GDK_SCALE when it is
// a whole number from 1 on, else Xft.dpi divided by 96 and rounded down;
// 0 when neither says anything usable.
int32_t desktop_scale_from(const char* gdk_scale, const char* resources);

}  // namespace platform
