// The renderer: the newest ready frame into an OpenGL texture, drawn into
// the window through a cached GL state and a batch of textured triangles.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

struct handle_list;

struct hardware_img {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t texture = 0;
  uint32_t framebuffer = 0;
  uint32_t depth_buffer = 0;
  int32_t reserved[2] = {0, 0};
  uint32_t* pending_pixels = nullptr;
  int32_t flags[3] = {0, 0, 0};
  int32_t cached_mag_filter = -1;
  int32_t cached_min_filter = -1;
  int32_t cached_wrap = -1;
  int32_t texture_kind = 0;  // 0 exact, 1 padded, 2 mipmaps
  int32_t reserved2 = 0;
  int32_t texture_width = 0;
  int32_t texture_height = 0;
};

extern handle_list* hardware_img_list;
extern handle_list* hardware_command_list;
extern int64_t software_screen_hardware_frame;

// Renderer state (main thread).
struct renderer_state {
  int32_t reentry_guard = 0;
  int64_t last_drawn_serial = 0;
  int32_t frame_width = 0, frame_height = 0;
  int32_t client_width = 640, client_height = 400;
  int32_t previous_client_width = 640, previous_client_height = 400;
  int32_t wanted_width = 640, wanted_height = 400;
  float frame_aspect = 1.6f;
  float last_set_aspect = 1.6f;
  int32_t window_follows_frame = 1;
  int32_t resize_mode = 0;
  int32_t fullscreen_mode = 0;
  int32_t fullscreen_request = -1;
  int32_t fullscreen_smooth = 0;
  int32_t reshape_pending = 1;
  int32_t force_redraw = 0;
  int32_t view_x0 = 0, view_y0 = 0, view_x1 = 639, view_y1 = 399;
  float scale_x = 1.0f, scale_y = 1.0f;
  int32_t smooth = 0;
  int32_t bar_mode = 0;
  // Windowed, the frame is drawn z times its size and the window kept at
  // that size; 1 draws it pixel for pixel. Full screen ignores it.
  int32_t zoom = 1;
};
extern renderer_state renderer;

// Start-up step 1: the GL state cache to its not-yet-known values.
void renderer_cache_startup();
// Start-up step 2: the renderer's lists.
void renderer_lists_startup();

void render_frame();
void compute_view();
struct view_rect {
  int32_t x0, y0, x1, y1;
};
view_rect map_rect_to_view(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The padded copy of pixels; returns the pixels unchanged when both sizes
// are already powers of two.
const uint32_t* pad_to_power_of_two(int32_t width, int32_t height, const uint32_t* pixels,
                                    int32_t& padded_width, int32_t& padded_height);

int64_t new_hardware_img(int32_t width, int32_t height, const uint32_t* pixels, int32_t flags);
void upload_hardware_img(int64_t handle);
void free_hardware_img(int64_t handle, int32_t caller_tag);
void draw_hardware_img(int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1, int64_t source,
                       int64_t target, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
                       int32_t blend, int32_t smooth);
void flush_render_batch();

// ---- additions beyond the shared interface ---------------------------------

// Set once the window layer reported the window closed: from then on no
// call may reach freeglut or GL for that window.
extern std::atomic<int32_t> window_closed;

// The window-layer calls the renderer makes, replaceable so that the sizing
// steps run without a window.
struct window_layer_calls {
  void (*reshape_window)(int width, int height);
  void (*post_redisplay)();
  void (*full_screen)();
  void (*swap_buffers)();
  // Shows a part of the drawing (x, y from the bottom-left corner) and keeps
  // the drawing; false, or none, where the window system cannot.
  bool (*present_part)(int x, int y, int width, int height) = nullptr;
};
extern window_layer_calls window_layer;
// The freeglut calls.
window_layer_calls glut_window_layer();

// The frame the renderer draws: it takes the newest ready frame above the
// displayed one (marking it displaying and releasing every older frame), or
// keeps the displayed one. chosen -1: no frame was ever made.
struct frame_choice {
  int32_t chosen = -1;
  int32_t displayed = -1;
};
frame_choice take_newest_frame();

// Whether render_frame, called now, would draw: a ready frame newer than
// the displayed one, or a redraw or a full-screen change owed. The same
// test that render_frame makes before drawing; it marks nothing.
bool render_frame_would_draw();

// Fits the window to a frame of this size and applies a pending full-screen
// request (window-layer calls only, no GL); clears force_redraw.
void fit_window_to_frame(int32_t frame_width, int32_t frame_height);

// The windowed zoom, set once before the window is made: the window's
// first size is the zoomed 640 x 400.
void set_window_zoom(int32_t zoom);
// A window point in frame pixels, as a program scaled by the system would
// be told it: divided by the zoom while windowed, as it is in full screen.
int32_t window_to_frame_pixel(int32_t window_pixel);

// The margins outside the view that the bars cover, in window pixels;
// returns how many (0 or 2).
int32_t view_bars(view_rect bars[2]);
