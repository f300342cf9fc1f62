// The renderer, on the main thread as the window's display callback.
//
// A pass: take the newest ready frame from the ring (releasing older ones);
// return at once when nothing is new; keep the window at the frame's size
// times the zoom or apply a full-screen request; work out the view (the
// frame at the top-left, each pixel a zoom x zoom block, in windowed mode);
// then, layer by layer, clear, draw the frame's
// texture (made anew only when the frame changed), and paint the bars of
// the aspect-keeping full-screen mode; swap unless the program is paused.
//
// Every GL state change goes through a cache and rectangles are batched,
// so a state run costs one glDrawArrays.
#include "display/renderer.h"

#include "platform/window_library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "calculator/statement_frame.h"
#include "display/frame_ring.h"
#include "display/frame_snapshot.h"
#include "display/handle_list.h"
#include "display/private/render_state.h"
#include "display/selection.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "runtime/startup.h"

handle_list* hardware_img_list = nullptr;
handle_list* hardware_command_list = nullptr;
int64_t software_screen_hardware_frame = 0;
renderer_state renderer;
std::atomic<int32_t> window_closed{0};

window_layer_calls glut_window_layer() {
  return {[](int w, int h) { glutReshapeWindow(w, h); }, [] { glutPostRedisplay(); },
          [] { glutFullScreen(); }, [] { glutSwapBuffers(); }, platform::present_window_part};
}
window_layer_calls window_layer = glut_window_layer();

namespace {

// Cached GL settings, starting at GL's own defaults.
struct gl_cache {
  int64_t render_target = 0;
  int32_t render_mode = 0;
  int64_t bound_image = -1;
  int32_t blend = 0;
  int32_t depth = 0;
  int32_t cull = 0;
};
gl_cache cache;

// Rectangles waiting for one glDrawArrays.
struct batch {
  std::vector<float> vertices;
  std::vector<float> texture_coordinates;
  size_t vertex_count = 0;
  size_t texture_count = 0;
};
batch render_batch;

// A record of the hardware command chain; the chain itself stays empty in
// this program.
struct hardware_command {
  int64_t next = 0;
  int64_t serial = 0;
  int32_t kind = 0;
};

// The 1 x 1 image the bars are drawn with, made on first use.
int64_t bar_image = 0;

// The mouse selection's overlay: made anew for every pass that shows one.
int64_t selection_image = 0;
std::vector<uint32_t> selection_pixels;

// Padding buffer shared by every padded upload: grown, never shrunk.
uint32_t* padding_buffer = nullptr;
size_t padding_capacity = 0;

// Only the first failed upload step falls back; errors left over from
// earlier calls must not count against this one.
void drain_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

hardware_img* image_record_of(int64_t handle) {
  return static_cast<hardware_img*>(list_get(hardware_img_list, handle));
}

void set_render_target(int64_t target) {
  if (target < 0) target = 0;
  if (target == cache.render_target) return;
  flush_render_batch();
  cache.render_target = target;
  // Image targets belong to a facility this program does not use.
  if (target == 0 && framebuffer_objects != 0 && glBindFramebufferEXT != nullptr)
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  cache.render_mode = 0;  // the projection follows the target
}

void set_blend(int32_t blend) {
  if (blend == cache.blend) return;
  flush_render_batch();
  cache.blend = blend;
  if (blend == 0) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    if (framebuffer_objects != 0 && glBlendFuncSeparate != nullptr)
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    else
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
}

void set_depth(int32_t depth) {
  if (depth == cache.depth) return;
  flush_render_batch();
  cache.depth = depth;
  if (depth == 0) {
    glDisable(GL_DEPTH_TEST);
    glAlphaFunc(GL_ALWAYS, 0.0f);
  }
}

void set_cull(int32_t cull) {
  if (cull == cache.cull) return;
  flush_render_batch();
  cache.cull = cull;
  if (cull == 0) glDisable(GL_CULL_FACE);
}

void set_bound_image(int64_t handle) {
  if (handle == cache.bound_image) return;
  flush_render_batch();
  hardware_img* img = image_record_of(handle);
  if (img == nullptr) return;
  if (img->pending_pixels != nullptr) upload_hardware_img(handle);
  glBindTexture(GL_TEXTURE_2D, img->texture);
  cache.bound_image = handle;
}

// The bound image's filters: 0 nearest (linear for mipmaps), 1 linear.
void set_filters(hardware_img& img, int32_t mag, int32_t min) {
  auto value = [&img](int32_t f) {
    return (f == 1 || img.texture_kind == 2) ? GL_LINEAR : GL_NEAREST;
  };
  if (img.cached_mag_filter != mag) {
    flush_render_batch();
    img.cached_mag_filter = mag;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(value(mag)));
  }
  if (img.cached_min_filter != min) {
    flush_render_batch();
    img.cached_min_filter = min;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(value(min)));
  }
}

void set_wrap(hardware_img& img, int32_t wrap) {
  if (img.cached_wrap == wrap) return;
  flush_render_batch();
  img.cached_wrap = wrap;
  GLfloat mode = static_cast<GLfloat>(wrap == 0 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

// Steps 3 to 6 of making an image: exact size, then padded, then mipmaps.
void upload_texture(hardware_img& img, const uint32_t* pixels) {
  drain_gl_errors();
  glGenTextures(1, &img.texture);
  glBindTexture(GL_TEXTURE_2D, img.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               pixels);
  if (glGetError() != GL_NO_ERROR) {
    int32_t padded_width = 0, padded_height = 0;
    const uint32_t* padded =
        pad_to_power_of_two(img.width, img.height, pixels, padded_width, padded_height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, padded_width, padded_height, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, padded);
    img.texture_kind = 1;
    img.texture_width = padded_width;
    img.texture_height = padded_height;
    if (glGetError() != GL_NO_ERROR) {
      GLint failed = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, img.width, img.height, GL_BGRA,
                                       GL_UNSIGNED_BYTE, pixels);
      if (failed != 0) {
        alert("gluBuild2DMipmaps failed");
        alert_number(failed);
      }
      img.texture_kind = 2;
      img.texture_width = img.width;
      img.texture_height = img.height;
    }
  }
  cache.bound_image = -1;
}

// Grows a float array by the batch's rule when fewer than room places are free.
void make_room(std::vector<float>& array, size_t count, size_t room, size_t step) {
  size_t capacity = array.size();
  if (capacity - count < room) array.resize((capacity + step) * 2);
}

void queue_rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float u0, float v0, float u1,
                     float v1) {
  batch& b = render_batch;
  make_room(b.vertices, b.vertex_count, 18, 9);
  make_room(b.texture_coordinates, b.texture_count, 12, 6);
  const float left = static_cast<float>(x0), top = static_cast<float>(y0);
  const float right = static_cast<float>(x1 + 1), bottom = static_cast<float>(y1 + 1);
  const float vertices[12] = {left, top,    right, top, left,  bottom,
                              left, bottom, right, top, right, bottom};
  const float texture[12] = {u0, v0, u1, v0, u0, v1, u0, v1, u1, v0, u1, v1};
  std::memcpy(b.vertices.data() + b.vertex_count, vertices, sizeof vertices);
  std::memcpy(b.texture_coordinates.data() + b.texture_count, texture, sizeof texture);
  b.vertex_count += 12;
  b.texture_count += 12;
}

// Texture coordinates of a source range: the pixel edges pulled in by 0.01
// so that nearest sampling never reaches a neighbouring texel.
std::pair<float, float> source_range(int32_t s0, int32_t s1, int32_t texture_size) {
  const double size = texture_size;
  if (s0 <= s1)
    return {static_cast<float>((s0 + 0.01) / size), static_cast<float>((s1 + 0.99) / size)};
  return {static_cast<float>((s0 + 0.99) / size), static_cast<float>((s1 + 0.01) / size)};
}

// Queues a textured rectangle already in window pixels.
void draw_in_window(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int64_t source, int32_t sx0,
                    int32_t sy0, int32_t sx1, int32_t sy1, int32_t blend, int32_t smooth) {
  hardware_img* img = image_record_of(source);
  if (img == nullptr) return;
  set_bound_image(source);
  set_filters(*img, smooth, smooth);
  set_blend(blend);
  set_depth(0);
  set_cull(0);
  set_wrap(*img, 0);
  int32_t texture_width = img->texture_kind != 0 ? img->texture_width : img->width;
  int32_t texture_height = img->texture_kind != 0 ? img->texture_height : img->height;
  auto [u0, u1] = source_range(sx0, sx1, texture_width);
  auto [v0, v1] = source_range(sy0, sy1, texture_height);
  queue_rectangle(x0, y0, x1, y1, u0, v0, u1, v1);
}

void paint_bars() {
  if (bar_image == 0 || image_record_of(bar_image) == nullptr) {
    const uint32_t black = 0;
    bar_image = new_hardware_img(1, 1, &black, 0);
  }
  view_rect bars[2];
  int32_t count = view_bars(bars);
  set_render_target(0);
  set_render_mode(1);
  for (int32_t i = 0; i < count; ++i)
    draw_in_window(bars[i].x0, bars[i].y0, bars[i].x1, bars[i].y1, bar_image, 0, 0, 0, 0, 0, 0);
  flush_render_batch();
}

void draw_software_layer(int32_t pass, const display_frame& frame, bool new_frame) {
  if (software_screen_hardware_frame != 0 && new_frame)
    free_hardware_img(software_screen_hardware_frame, 1);
  if (new_frame || software_screen_hardware_frame == 0)
    software_screen_hardware_frame = new_hardware_img(frame.width, frame.height, frame.pixels, 0);
  if (software_screen_hardware_frame == 0) {
    alert("Invalid software_screen_hardware_frame!!");
    return;
  }
  hardware_img* img = image_record_of(software_screen_hardware_frame);
  if (img == nullptr) {
    alert("Invalid software_screen_hardware_frame!");
    return;
  }
  draw_hardware_img(0, 0, frame.width - 1, frame.height - 1, software_screen_hardware_frame, 0, 0,
                    0, img->width - 1, img->height - 1, pass > 1 ? 1 : 0, renderer.smooth);
  flush_render_batch();
}

// The selected cells, drawn over the frame in the frame's own view, so that
// the overlay follows every full-screen mode. Neither the frame nor the page
// learns of it.
void draw_selection_overlay(const display_frame& frame) {
  if (selection_image != 0) {
    free_hardware_img(selection_image, 1);
    selection_image = 0;
  }
  if (!selection_overlay(frame, selection_pixels)) return;
  selection_image = new_hardware_img(frame.width, frame.height, selection_pixels.data(), 0);
  if (selection_image == 0) return;
  draw_hardware_img(0, 0, frame.width - 1, frame.height - 1, selection_image, 0, 0, 0,
                    frame.width - 1, frame.height - 1, 1, renderer.smooth);
  flush_render_batch();
}

}  // namespace

void set_render_mode(int32_t mode) {
  if (mode == cache.render_mode) return;
  flush_render_batch();
  if (mode == 3) {
    cache = gl_cache{};
    return;
  }
  int32_t previous = cache.render_mode;
  cache.render_mode = mode;
  if (mode != 1) return;
  if (previous != 2) {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    set_blend(1);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glCullFace(GL_BACK);
  }
  if (cache.render_target == 0) {
    // Window pixels, y growing downward from the top-left corner.
    const double w = renderer.client_width, h = renderer.client_height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0f, -1.0f, 1.0f);
    glTranslatef(0.0f, static_cast<float>(-h), 0.0f);
    glViewport(0, 0, renderer.client_width, renderer.client_height);
  }
}

void renderer_cache_startup() {
  cache = gl_cache{};
  render_batch.vertex_count = 0;
  render_batch.texture_count = 0;
  bar_image = 0;
  selection_image = 0;
  renderer = renderer_state{};
  software_screen_hardware_frame = 0;
  window_closed.store(0, std::memory_order_relaxed);
}

void renderer_lists_startup() {
  // Images may be made by the program thread (deferred) and freed here.
  hardware_img_list = list_new(sizeof(hardware_img), true);
  hardware_command_list = list_new(sizeof(hardware_command), true);
}

namespace {

// The newest ready frame above the displayed one, or the displayed one;
// marks nothing. The caller holds the ring's lock.
frame_choice newest_frame() {
  frame_choice choice;
  for (int32_t i = 0; i < 3; ++i)
    if (frame_ring[i].state == frame_displaying) choice.displayed = i;
  int64_t floor_serial = choice.displayed >= 0 ? frame_ring[choice.displayed].serial : 0;
  int64_t best = floor_serial;
  for (int32_t i = 0; i < 3; ++i) {
    if (frame_ring[i].state == frame_ready && frame_ring[i].serial > best) {
      best = frame_ring[i].serial;
      choice.chosen = i;
    }
  }
  if (choice.chosen < 0) choice.chosen = choice.displayed;
  return choice;
}

// Nothing new to draw: the frame on screen is the newest and was drawn as
// the last ready one, and neither a redraw nor a full-screen change is owed.
bool nothing_new(const frame_choice& choice, int64_t ready_serial) {
  const renderer_state& r = renderer;
  return r.last_drawn_serial == ready_serial && choice.chosen == choice.displayed &&
         r.fullscreen_request == -1 && r.force_redraw == 0;
}

}  // namespace

namespace {

// What the window shows, for drawing only what changed. Where the window
// system can show a part of the drawing and keep it (present_part), the
// frame is never swapped: the drawing always holds the last frame
// whole, and a change of a few cells (the cursor's blink) is drawn and
// shown as those cells alone, however large the zoom makes the window.
struct shown_state {
  std::vector<uint32_t> pixels;  // of the last frame drawn
  int32_t width = 0, height = 0;
  int32_t client_width = 0, client_height = 0;
  // Where the frame was laid in the window, and how: a change of full-screen
  // step can move or filter it differently within the same window.
  int32_t view_x0 = 0, view_y0 = 0, view_x1 = -1, view_y1 = -1;
  int32_t smooth = 0;
  // The window's size at the last swap, which is where the GL driver learns it.
  int32_t swapped_width = 0, swapped_height = 0;
  bool drawing_holds_frame = false;  // the back buffer has the last frame whole
  bool overlay_drawn = false;        // the selection was drawn over it
  bool unshown = false;              // drawn while paused, not yet shown
  bool parts_refused = false;        // the window system cannot show a part
};
shown_state shown;

struct frame_box {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool empty() const { return x1 < x0; }
};

// The smallest box around the pixels that differ from the last frame.
frame_box changed_box(const display_frame& frame) {
  frame_box box;
  const size_t width = static_cast<size_t>(frame.width);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* now = frame.pixels + width * static_cast<size_t>(y);
    const uint32_t* before = shown.pixels.data() + width * static_cast<size_t>(y);
    if (std::memcmp(now, before, width * 4) == 0) continue;
    int32_t left = 0, right = frame.width - 1;
    while (now[left] == before[left]) ++left;
    while (now[right] == before[right]) --right;
    if (box.empty()) {
      box = {left, y, right, y};
    } else {
      box.x0 = std::min(box.x0, left);
      box.x1 = std::max(box.x1, right);
      box.y1 = y;
    }
  }
  return box;
}

void keep_shown(const display_frame& frame) {
  const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
  shown.pixels.assign(frame.pixels, frame.pixels + count);
  shown.width = frame.width;
  shown.height = frame.height;
  shown.client_width = renderer.client_width;
  shown.client_height = renderer.client_height;
  shown.view_x0 = renderer.view_x0;
  shown.view_y0 = renderer.view_y0;
  shown.view_x1 = renderer.view_x1;
  shown.view_y1 = renderer.view_y1;
  shown.smooth = renderer.smooth;
}

bool same_view_as_shown() {
  const renderer_state& r = renderer;
  return shown.client_width == r.client_width && shown.client_height == r.client_height &&
         shown.view_x0 == r.view_x0 && shown.view_y0 == r.view_y0 && shown.view_x1 == r.view_x1 &&
         shown.view_y1 == r.view_y1 && shown.smooth == r.smooth;
}

}  // namespace

frame_choice take_newest_frame() {
  std::lock_guard<std::mutex> lock(frame_ring_mutex);
  frame_choice choice = newest_frame();
  if (choice.chosen != choice.displayed) {
    const int64_t best = frame_ring[choice.chosen].serial;
    // Older frames are released unseen: only the newest is worth showing.
    for (int32_t i = 0; i < 3; ++i) {
      display_frame& f = frame_ring[i];
      if (f.serial < best && (f.state == frame_ready || f.state == frame_displaying))
        f.state = frame_empty;
    }
    frame_ring[choice.chosen].state = frame_displaying;
  }
  return choice;
}

void fit_window_to_frame(int32_t frame_width, int32_t frame_height) {
  renderer_state& r = renderer;
  r.frame_width = frame_width;
  r.frame_height = frame_height;
  r.force_redraw = 0;
  if (r.fullscreen_mode == 0 && r.fullscreen_request == -1 && frame_height > 0) {
    bool wanted_changed = frame_width != r.wanted_width || frame_height != r.wanted_height;
    r.frame_aspect = static_cast<float>(frame_width) / static_cast<float>(frame_height);
    r.wanted_width = frame_width;
    r.wanted_height = frame_height;
    // The window is kept at the zoomed frame.
    const int32_t kept_width = frame_width * r.zoom, kept_height = frame_height * r.zoom;
    float window_aspect = static_cast<float>(r.client_width) / static_cast<float>(r.client_height);
    if (r.resize_mode == 0 || window_aspect == r.last_set_aspect ||
        window_aspect == r.frame_aspect) {
      if ((r.client_width != kept_width || r.client_height != kept_height) &&
          (r.window_follows_frame == 1 || wanted_changed)) {
        window_layer.reshape_window(kept_width, kept_height);
        window_layer.post_redisplay();
        r.reshape_pending = 1;
      }
    } else {
      // The user reshaped the window while resizing is allowed: keep the
      // frame's aspect, following the side that moved most.
      const float aspect = r.frame_aspect;
      const int32_t w = r.client_width, h = r.client_height;
      int32_t new_width = w, new_height = h;
      if (w == r.previous_client_width) {
        new_width = static_cast<int32_t>(aspect * static_cast<float>(h));
        new_height = h;
      }
      if (h == r.previous_client_height) {
        new_width = w;
        new_height = static_cast<int32_t>(static_cast<float>(w) / aspect);
      } else if (w != r.previous_client_width) {
        if (std::abs(h - r.previous_client_height) < std::abs(w - r.previous_client_width)) {
          new_width = w;
          new_height = static_cast<int32_t>(static_cast<float>(w) / aspect);
        } else {
          new_width = static_cast<int32_t>(aspect * static_cast<float>(h));
          new_height = h;
        }
      }
      if (new_height > 0)
        r.last_set_aspect = static_cast<float>(new_width) / static_cast<float>(new_height);
      r.reshape_pending = 1;
      window_layer.reshape_window(new_width, new_height);
      window_layer.post_redisplay();
    }
  }
  if (r.reshape_pending == 0 && r.fullscreen_request != -1) {
    if (r.fullscreen_request == 0) {
      if (r.fullscreen_mode != 0) {
        r.reshape_pending = 1;
        // Back to the zoomed window it left.
        window_layer.reshape_window(frame_width * r.zoom, frame_height * r.zoom);
        window_layer.post_redisplay();
        platform::set_window_size_fixed(true);
      }
      r.fullscreen_mode = 0;
    } else {
      if (r.fullscreen_mode == 0) {
        platform::set_window_size_fixed(false);
        window_layer.full_screen();
      }
      r.fullscreen_mode = r.fullscreen_request;
    }
    r.fullscreen_request = -1;
  }
}

void render_frame() {
  renderer_state& r = renderer;
  if (window_closed.load(std::memory_order_relaxed) != 0) return;
  if (r.reentry_guard != 0) return;
  r.reentry_guard = 1;

  frame_choice choice = take_newest_frame();
  if (choice.chosen < 0) {
    r.reentry_guard = 0;
    return;
  }
  const bool new_frame = choice.chosen != choice.displayed;
  const int64_t ready_serial = last_ready_serial.load();
  if (nothing_new(choice, ready_serial)) {
    r.reentry_guard = 0;
    return;
  }
  // The chosen frame is displaying now: the snapshot leaves its pixels alone.
  const display_frame& frame = frame_ring[choice.chosen];
  const bool forced = r.force_redraw != 0;
  fit_window_to_frame(frame.width, frame.height);
  compute_view();

  // Only the changed part is drawn and shown where the window keeps the
  // drawing: the same sizes as last time, no change of mode under way,
  // nothing over the frame. Full screen alike: its bars stay as drawn.
  const bool parts_shown = window_layer.present_part != nullptr && !shown.parts_refused &&
                           r.fullscreen_request == -1 && r.reshape_pending == 0;
  // A window that changed its size shows its first frame by a swap: the GL
  // driver learns the drawable's new size there, and a drawing made for the
  // old size would be cut to it.
  const bool resized =
      shown.swapped_width != r.client_width || shown.swapped_height != r.client_height;
  const bool overlay = selection_shown();
  const bool whole = !parts_shown || forced || !shown.drawing_holds_frame || shown.unshown ||
                     overlay || shown.overlay_drawn || shown.width != frame.width ||
                     shown.height != frame.height || !same_view_as_shown();
  view_rect part{0, 0, r.client_width - 1, r.client_height - 1};
  if (!whole) {
    const frame_box box = changed_box(frame);
    if (box.empty()) {
      // The same pixels as shown: nothing to draw.
      r.last_drawn_serial = ready_serial;
      r.reentry_guard = 0;
      return;
    }
    // One frame pixel more on every side: a scale that is not whole, or a
    // smoothing filter, lets a changed pixel reach the window pixels that
    // lie next to its own.
    part = map_rect_to_view(std::max(box.x0 - 1, 0), std::max(box.y0 - 1, 0),
                            std::min(box.x1 + 1, frame.width - 1),
                            std::min(box.y1 + 1, frame.height - 1));
    part.x0 = std::max(part.x0, 0);
    part.y0 = std::max(part.y0, 0);
    part.x1 = std::min(part.x1, r.client_width - 1);
    part.y1 = std::min(part.y1, r.client_height - 1);
    glScissor(part.x0, r.client_height - 1 - part.y1, part.x1 - part.x0 + 1, part.y1 - part.y0 + 1);
    glEnable(GL_SCISSOR_TEST);
  }

  const int32_t software_pass = software_layer_order.load(std::memory_order_relaxed);
  for (int32_t pass = 0; pass <= 5; ++pass) {
    if (pass == 0) {
      set_render_target(0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (pass != 0 && pass == software_pass) draw_software_layer(pass, frame, new_frame);
    // The hardware layers draw queued commands; this program queues none.
    if (pass == 5 && r.bar_mode != 0) paint_bars();
  }
  draw_selection_overlay(frame);
  if (!whole) glDisable(GL_SCISSOR_TEST);

  r.last_drawn_serial = ready_serial;
  // The copy serves only the next comparison, which needs a kept drawing.
  if (parts_shown) keep_shown(frame);
  shown.overlay_drawn = overlay;
  if (program_paused.load(std::memory_order_relaxed) != 0) {
    // Drawn but not shown: the next showing shows it all.
    shown.unshown = true;
    shown.drawing_holds_frame = parts_shown;
  } else if (parts_shown && !resized &&
             window_layer.present_part(part.x0, r.client_height - 1 - part.y1,
                                       part.x1 - part.x0 + 1, part.y1 - part.y0 + 1)) {
    shown.unshown = false;
    shown.drawing_holds_frame = true;
  } else {
    // Asked once: a window system that cannot show a part never can.
    if (parts_shown && !resized) shown.parts_refused = true;
    // A swap leaves the drawing undefined.
    window_layer.swap_buffers();
    shown.swapped_width = r.client_width;
    shown.swapped_height = r.client_height;
    shown.unshown = false;
    shown.drawing_holds_frame = false;
  }
  r.reentry_guard = 0;
}

bool render_frame_would_draw() {
  if (window_closed.load(std::memory_order_relaxed) != 0 || renderer.reentry_guard != 0)
    return false;
  frame_choice choice;
  {
    std::lock_guard<std::mutex> lock(frame_ring_mutex);
    choice = newest_frame();
  }
  if (choice.chosen < 0) return false;
  return !nothing_new(choice, last_ready_serial.load());
}

const uint32_t* pad_to_power_of_two(int32_t width, int32_t height, const uint32_t* pixels,
                                    int32_t& padded_width, int32_t& padded_height) {
  auto next_power = [](int32_t n) {
    int32_t p = 1;
    while (p < n) p *= 2;
    return p;
  };
  padded_width = next_power(width);
  padded_height = next_power(height);
  if (padded_width == width && padded_height == height) return pixels;
  size_t need = static_cast<size_t>(padded_width) * static_cast<size_t>(padded_height);
  if (padding_capacity < need) {
    auto* grown = static_cast<uint32_t*>(std::realloc(padding_buffer, need * sizeof(uint32_t)));
    if (grown == nullptr) {
      // Without room the exact-size pixels go on to the next fallback.
      padded_width = width;
      padded_height = height;
      return pixels;
    }
    padding_buffer = grown;
    padding_capacity = need;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = padding_buffer + static_cast<size_t>(y) * padded_width;
    std::memcpy(row, pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    // The repeated edge keeps filtering at the border from pulling in the
    // padding's leftovers.
    if (padded_width > width) row[width] = row[width - 1];
  }
  if (padded_height > height) {
    size_t row_length = static_cast<size_t>(width) + (padded_width > width ? 1 : 0);
    std::memcpy(padding_buffer + static_cast<size_t>(height) * padded_width,
                padding_buffer + static_cast<size_t>(height - 1) * padded_width, row_length * 4);
  }
  return padding_buffer;
}

int64_t new_hardware_img(int32_t width, int32_t height, const uint32_t* pixels, int32_t flags) {
  int64_t handle = list_add(hardware_img_list);
  hardware_img* img = image_record_of(handle);
  if (img == nullptr) return 0;
  new (img) hardware_img{};
  img->width = width;
  img->height = height;
  img->flags[0] = 0;
  img->flags[1] = 1;
  img->flags[2] = 1;
  if (flags & 1) {
    if (flags & 2) {
      size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
      img->pending_pixels = static_cast<uint32_t*>(std::malloc(bytes));
      if (img->pending_pixels != nullptr) std::memcpy(img->pending_pixels, pixels, bytes);
    } else {
      // The caller hands over its malloc'ed buffer.
      img->pending_pixels = const_cast<uint32_t*>(pixels);
    }
    return handle;
  }
  upload_texture(*img, pixels);
  return handle;
}

void upload_hardware_img(int64_t handle) {
  hardware_img* img = image_record_of(handle);
  if (img == nullptr || img->pending_pixels == nullptr) return;
  upload_texture(*img, img->pending_pixels);
  std::free(img->pending_pixels);
  img->pending_pixels = nullptr;
}

void free_hardware_img(int64_t handle, int32_t /*caller_tag*/) {
  hardware_img* img = image_record_of(handle);
  if (img == nullptr) {
    alert("free_hardware_img: image does not exist");
    return;
  }
  if (img->framebuffer != 0 && glDeleteFramebuffersEXT != nullptr)
    glDeleteFramebuffersEXT(1, &img->framebuffer);
  if (img->depth_buffer != 0 && glDeleteRenderbuffersEXT != nullptr)
    glDeleteRenderbuffersEXT(1, &img->depth_buffer);
  if (img->texture != 0) glDeleteTextures(1, &img->texture);
  std::free(img->pending_pixels);
  img->pending_pixels = nullptr;
  // Handles are reused: the next image under this handle must be bound anew.
  if (cache.bound_image == handle) cache.bound_image = -1;
  list_remove(hardware_img_list, handle);
}

void draw_hardware_img(int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1, int64_t source,
                       int64_t target, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
                       int32_t blend, int32_t smooth) {
  if (target < 0) target = 0;
  if (dx1 < dx0) {
    std::swap(dx0, dx1);
    std::swap(sx0, sx1);  // mirrored
  }
  if (dy1 < dy0) {
    std::swap(dy0, dy1);
    std::swap(sy0, sy1);
  }
  set_render_target(target);
  set_render_mode(1);
  if (target == 0) {
    view_rect mapped = map_rect_to_view(dx0, dy0, dx1, dy1);
    dx0 = mapped.x0;
    dy0 = mapped.y0;
    dx1 = mapped.x1;
    dy1 = mapped.y1;
  }
  draw_in_window(dx0, dy0, dx1, dy1, source, sx0, sy0, sx1, sy1, blend, smooth);
}

void flush_render_batch() {
  batch& b = render_batch;
  if (b.vertex_count == 0) return;
  if (b.vertex_count == b.texture_count) {
    glVertexPointer(2, GL_FLOAT, 8, b.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 8, b.texture_coordinates.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.vertex_count / 2));
  } else {
    glVertexPointer(3, GL_FLOAT, 12, b.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 8, b.texture_coordinates.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.vertex_count / 3));
  }
  b.vertex_count = 0;
  b.texture_count = 0;
}
