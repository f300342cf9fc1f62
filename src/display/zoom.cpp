// Choosing the windowed zoom: the user's word first, then the desktop's,
// then the room on the screen.
#include "display/zoom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/renderer.h"

namespace {

constexpr const char* zoom_variable = "ZUKUNFTSWERT_ZOOM";

}  // namespace

zoom_choice choose_zoom(const char* setting, const platform::desktop_scale& desktop,
                        int32_t frame_width, int32_t frame_height) {
  zoom_choice choice;
  if (setting != nullptr && *setting != '\0') {
    if (std::strlen(setting) == 1 && setting[0] >= '1' && setting[0] <= '0' + largest_zoom) {
      choice.zoom = setting[0] - '0';
    } else {
      choice.complaint = std::string("zukunftswert: ") + zoom_variable + "=\"" + setting +
                         "\" is not a zoom from 1 to " + std::to_string(largest_zoom) +
                         "; the window is shown at zoom 1";
      return choice;
    }
  } else if (desktop.scale >= 1) {
    choice.zoom = desktop.scale < largest_zoom ? desktop.scale : largest_zoom;
  }
  // A room that is not known does not limit; one too small for even the
  // plain frame leaves it at 1.
  if (frame_width > 0 && frame_height > 0) {
    while (choice.zoom > 1 &&
           ((desktop.room_width > 0 && frame_width * choice.zoom > desktop.room_width) ||
            (desktop.room_height > 0 && frame_height * choice.zoom > desktop.room_height)))
      --choice.zoom;
  }
  return choice;
}

int32_t window_zoom_startup() {
  const char* setting = std::getenv(zoom_variable);
  // The desktop's room limits even the user's setting.
  platform::desktop_scale desktop = platform::query_desktop_scale();
  zoom_choice choice = choose_zoom(setting, desktop, 640, 400);
  if (!choice.complaint.empty()) std::fprintf(stderr, "%s\n", choice.complaint.c_str());
  set_window_zoom(choice.zoom);
  platform::set_windowed_client_size(640 * choice.zoom, 400 * choice.zoom);
  return choice.zoom;
}
