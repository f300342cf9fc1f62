// Renderer internals shared with the window callbacks of this folder.
#pragma once
#include <cstdint>

// Render mode setter of the GL state cache: 0 none, 1 two-dimensional,
// 3 reset every cached setting. Flushes the batch when the mode changes;
// issues no GL call for 0 and 3.
void set_render_mode(int32_t mode);
