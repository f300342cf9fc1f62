// The whole-number zoom of the windowed frame: every frame pixel drawn as a
// z x z block, so that the 640 x 400 window stays sharp and readable on a
// high-resolution desktop. Chosen once at start-up; full screen ignores it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/platform.h"

constexpr int32_t largest_zoom = 4;

struct zoom_choice {
  int32_t zoom = 1;
  // One line for standard error when the user's setting was refused; empty
  // otherwise.
  std::string complaint;
};

// The zoom for a frame of this size: the user's setting (the value of
// ZUKUNFTSWERT_ZOOM, null when unset; an empty value counts as unset) when
// given, else the desktop's scale, at most largest_zoom; never larger than
// fits the desktop's room (at least 1). A setting that is not a whole
// number from 1 to largest_zoom gives 1 and a complaint.
zoom_choice choose_zoom(const char* setting, const platform::desktop_scale& desktop,
                        int32_t frame_width, int32_t frame_height);

// Start-up, before the window is made: chooses the zoom for a 640 x 400
// frame from the environment and the desktop, writes a complaint to
// standard error, and hands the zoomed size to the renderer and the
// platform. Returns the zoom.
int32_t window_zoom_startup();
