// The view arithmetic of the renderer: where the frame lies in the window
// for each mode (windowed and zoomed, full screen stretched or with its
// aspect kept), the bars beside it, and window pixels back to frame pixels.
// No GL here: only the sizes in the renderer's state.
#include <cmath>
#include <cstdlib>

#include "display/private/render_state.h"
#include "display/renderer.h"

void set_window_zoom(int32_t zoom) {
  renderer_state& r = renderer;
  r.zoom = zoom < 1 ? 1 : zoom;
  r.client_width = r.previous_client_width = 640 * r.zoom;
  r.client_height = r.previous_client_height = 400 * r.zoom;
}

int32_t window_to_frame_pixel(int32_t window_pixel) {
  const int32_t z = renderer.fullscreen_mode == 0 ? renderer.zoom : 1;
  // Rounded down, also left of and above the window while dragging.
  return window_pixel >= 0 ? window_pixel / z : -((-window_pixel + z - 1) / z);
}

void compute_view() {
  renderer_state& r = renderer;
  const int32_t W = r.client_width, H = r.client_height;
  const int32_t w = r.frame_width, h = r.frame_height;
  // Windowed, the frame's pixels are zoom x zoom blocks: the frame as the
  // window shows it unscaled.
  const int32_t z = r.fullscreen_mode == 0 ? r.zoom : 1;
  const int32_t zw = w * z, zh = h * z;
  bool scaling;
  bool keep_aspect = false;
  int32_t smooth;
  if (r.fullscreen_mode >= 1) {
    scaling = true;
    keep_aspect = r.fullscreen_mode == 2;
    smooth = r.fullscreen_smooth;
  } else {
    scaling = r.resize_mode >= 1;
    smooth = r.resize_mode == 2 ? 1 : 0;
  }
  r.bar_mode = 0;
  r.smooth = smooth;
  if (w <= 0 || h <= 0) {
    r.view_x0 = r.view_y0 = 0;
    r.view_x1 = r.view_y1 = -1;
    r.scale_x = r.scale_y = 1.0f;
    return;
  }
  if (zw == W && zh == H) {
    r.view_x0 = 0;
    r.view_y0 = 0;
    r.view_x1 = zw - 1;
    r.view_y1 = zh - 1;
    r.scale_x = r.scale_y = static_cast<float>(z);
    r.smooth = 0;
    return;
  }
  const float window_aspect = static_cast<float>(W) / static_cast<float>(H);
  const float frame_aspect = static_cast<float>(w) / static_cast<float>(h);
  if (!scaling) {
    r.view_x0 = 0;
    r.view_y0 = 0;
    r.view_x1 = zw - 1;
    r.view_y1 = zh - 1;
  } else if (keep_aspect && window_aspect != frame_aspect) {
    if (window_aspect > frame_aspect) {
      int32_t view_width = static_cast<int32_t>(frame_aspect * static_cast<float>(H));
      r.view_x0 = W / 2 - view_width / 2;
      r.view_x1 = r.view_x0 + view_width - 1;
      r.view_y0 = 0;
      r.view_y1 = H - 1;
      r.bar_mode = 1;
    } else {
      int32_t view_height = static_cast<int32_t>(static_cast<float>(W) / frame_aspect);
      r.view_y0 = H / 2 - view_height / 2;
      r.view_y1 = r.view_y0 + view_height - 1;
      r.view_x0 = 0;
      r.view_x1 = W - 1;
      r.bar_mode = 2;
    }
  } else {
    r.view_x0 = 0;
    r.view_y0 = 0;
    r.view_x1 = W - 1;
    r.view_y1 = H - 1;
  }
  r.scale_x = static_cast<float>(r.view_x1 - r.view_x0 + 1) / static_cast<float>(w);
  r.scale_y = static_cast<float>(r.view_y1 - r.view_y0 + 1) / static_cast<float>(h);
}

view_rect map_rect_to_view(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const renderer_state& r = renderer;
  view_rect out;
  out.x0 = static_cast<int32_t>(std::nearbyint(r.scale_x * static_cast<float>(x0))) + r.view_x0;
  out.y0 = static_cast<int32_t>(std::nearbyint(r.scale_y * static_cast<float>(y0))) + r.view_y0;
  int32_t width =
      static_cast<int32_t>(0.99 + static_cast<float>(std::abs(x1 - x0) + 1) * r.scale_x);
  int32_t height =
      static_cast<int32_t>(0.99 + static_cast<float>(std::abs(y1 - y0) + 1) * r.scale_y);
  out.x1 = out.x0 + width - 1;
  out.y1 = out.y0 + height - 1;
  return out;
}

int32_t view_bars(view_rect bars[2]) {
  const renderer_state& r = renderer;
  int32_t count = 0;
  if (r.bar_mode == 1) {
    if (r.view_x0 > 0) bars[count++] = {0, 0, r.view_x0 - 1, r.client_height - 1};
    if (r.view_x1 < r.client_width - 1)
      bars[count++] = {r.view_x1 + 1, 0, r.client_width - 1, r.client_height - 1};
  } else if (r.bar_mode == 2) {
    if (r.view_y0 > 0) bars[count++] = {0, 0, r.client_width - 1, r.view_y0 - 1};
    if (r.view_y1 < r.client_height - 1)
      bars[count++] = {0, r.view_y1 + 1, r.client_width - 1, r.client_height - 1};
  }
  return count;
}
