// The program's icon at the sizes a window manager shows, built into the
// program so that it needs no file at run time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Images one after another, each its width, its height, then width x height
// pixels row by row as 0xAARRGGBB (the layout of the window's icon property).
extern const uint32_t window_icon_data[];
extern const size_t window_icon_length;

}  // namespace platform
