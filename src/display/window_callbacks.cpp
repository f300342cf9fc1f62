// Window callbacks: the redisplay rhythm, the window's size, the mouse ring,
// and the window-procedure hook cases (close, raw mouse, dropped files).
//
// The window's keys, buttons, Pause and Break, raw motion, dropped files and
// close requests reach us through the platform layer, which hands them to
// the same handlers in the order the user acted (or leaves the keys and
// buttons to freeglut's callbacks where those already come as the program
// expects them). Where freeglut itself closes the window, nothing may call
// into freeglut for it again after the close callback: freeglut destroys
// it, and the process ends through the housekeeping shutdown.
#include "display/window_callbacks.h"

#include "platform/window_library.h"

#include <cstdlib>
#include <cstring>

#include "display/frame_snapshot.h"
#include "display/private/render_state.h"
#include "display/renderer.h"
#include "display/selection.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
#include "keyboard/paste.h"
#include "platform/loop_rhythm.h"
#include "platform/platform.h"
#include "runtime/threads.h"

double display_rate = 60.0;
mouse_queue_state mouse_queue;
int32_t resize_event_width = 0;
int32_t resize_event_height = 0;
int32_t resize_event_flag = 0;
file_drop* held_drop = nullptr;
int32_t held_drop_count = 0;

namespace {

// The redisplay timer sleeps this long before it re-arms itself: part of
// the frame's interval.
constexpr int32_t slept_before_rearm_ms = 4;

// Set while freeglut runs one of our input callbacks: only then may its
// modifier query be asked. Per thread, since other threads ask too and
// must fall back to the key states.
thread_local int input_callback_depth = 0;
// Modifiers of the X key event being delivered, -1 when none.
thread_local int delivered_event_modifiers = -1;

struct input_callback_scope {
  input_callback_scope() { ++input_callback_depth; }
  ~input_callback_scope() { --input_callback_depth; }
};

void append_mouse_event(int x, int y, uint32_t buttons, int movement_x, int movement_y) {
  mouse_queue_state& q = mouse_queue;
  if (q.events == nullptr) return;
  q.write_index = (q.write_index + 1) & q.last_index;
  // A full ring drops its oldest event rather than block.
  if (q.write_index == q.read_index) q.read_index = (q.read_index + 1) & q.last_index;
  mouse_event& e = q.events[q.write_index];
  e.x = static_cast<int16_t>(x);
  e.y = static_cast<int16_t>(y);
  e.buttons = buttons;
  e.movement_x = static_cast<int16_t>(movement_x);
  e.movement_y = static_cast<int16_t>(movement_y);
}

const mouse_event& last_mouse_event() { return mouse_queue.events[mouse_queue.write_index]; }

uint32_t previous_buttons() {
  return mouse_queue.events != nullptr ? last_mouse_event().buttons : 0;
}

// Sets the modifiers of the key event being handed over for one call.
struct delivered_modifiers_scope {
  explicit delivered_modifiers_scope(int modifiers) { delivered_event_modifiers = modifiers; }
  ~delivered_modifiers_scope() { delivered_event_modifiers = -1; }
};

void on_close() {
  window_closed.store(1, std::memory_order_relaxed);
  platform::detach_program_window();
  window_event_hook(1, 0, 0, nullptr);
}

// The window's input as the platform hands it over.
// Escape stops a paste that is typing, and is then not typed itself.
bool stops_paste(unsigned char key, bool down) {
  return paste_stop_key(key, down, platform::cancel_pastes);
}

void deliver_character(unsigned char key, bool down, int modifiers) {
  if (stops_paste(key, down)) return;
  delivered_modifiers_scope scope(modifiers);
  character_key(key, down ? 1 : 0);
}
void deliver_special(int key, bool down, int modifiers) {
  delivered_modifiers_scope scope(modifiers);
  special_key(key, down ? 1 : 0);
}
void deliver_pause_break(int32_t code, bool down, int modifiers) {
  delivered_modifiers_scope scope(modifiers);
  window_event_hook(2, code, down ? 1 : 0, nullptr);
}
void deliver_raw_motion(int32_t dx, int32_t dy) { window_event_hook(3, dx, dy, nullptr); }
void deliver_dropped_files(const std::vector<std::string>& paths) {
  window_event_hook(4, 0, 0, new file_drop{paths});
}
void deliver_exposure() { renderer.force_redraw = 1; }

void deliver_close_request() { window_event_hook(1, 0, 0, nullptr); }

void on_key(unsigned char key, int, int) {
  if (stops_paste(key, true)) return;
  input_callback_scope scope;
  character_key(key, 1);
}
void on_key_up(unsigned char key, int, int) {
  if (stops_paste(key, false)) return;
  input_callback_scope scope;
  character_key(key, 0);
}
void on_special(int key, int, int) {
  input_callback_scope scope;
  special_key(key, 1);
}
void on_special_up(int key, int, int) {
  input_callback_scope scope;
  special_key(key, 0);
}
void on_mouse_button(int button, int state, int x, int y) {
  input_callback_scope scope;
  mouse_button(button, state, x, y);
}
void on_mouse_motion(int x, int y) {
  input_callback_scope scope;
  mouse_motion(x, y);
}
void on_mouse_wheel(int wheel, int direction, int x, int y) {
  input_callback_scope scope;
  mouse_wheel(wheel, direction, x, y);
}

}  // namespace

void mouse_queue_startup() {
  if (mouse_queue.events == nullptr)
    mouse_queue.events =
        static_cast<mouse_event*>(std::calloc(mouse_queue_size, sizeof(mouse_event)));
  else
    std::memset(static_cast<void*>(mouse_queue.events), 0, mouse_queue_size * sizeof(mouse_event));
  mouse_queue.read_index = 0;
  mouse_queue.write_index = 0;
  mouse_queue.last_index = mouse_queue_size - 1;
  resize_event_width = resize_event_height = resize_event_flag = 0;
  delete held_drop;
  held_drop = nullptr;
  held_drop_count = 0;
}

int32_t redisplay_interval_ms(double rate) {
  // The 4 ms slept before re-arming count against the frame's interval.
  int32_t interval = platform::frame_interval_ms(rate) - slept_before_rearm_ms;
  return interval > 0 ? interval : 1;
}

// The system learns where the input point is (the page's cursor cell in
// window pixels), so that magnifiers and screen readers can follow it.
void follow_input_point() {
  static displayed_text_page page;
  if (!read_display_page_text(page) || page.columns <= 0 || page.rows <= 0) {
    platform::set_input_point(0, 0, 0, 0);
    return;
  }
  const renderer_state& r = renderer;
  int32_t width = r.view_x1 - r.view_x0 + 1, height = r.view_y1 - r.view_y0 + 1;
  int32_t x0 = r.view_x0 + page.cursor_column * width / page.columns;
  int32_t y0 = r.view_y0 + page.cursor_row * height / page.rows;
  int32_t x1 = r.view_x0 + (page.cursor_column + 1) * width / page.columns;
  int32_t y1 = r.view_y0 + (page.cursor_row + 1) * height / page.rows;
  platform::set_input_point(x0, y0, x1 - x0, y1 - y0);
}

void redisplay_timer(int) {
  if (window_closed.load(std::memory_order_relaxed) != 0) return;
  selection_tick();
  follow_input_point();
  // A pasted key types its character whatever keys the user holds.
  paste_feed(type_key_alone);
  // The display callback is asked for only when it will draw: a pass that
  // finds nothing new shows nothing, yet the window layer's round around it
  // (making the GL context current) would cost the same every tick.
  if (render_frame_would_draw()) window_layer.post_redisplay();
  int32_t interval = redisplay_interval_ms(display_rate);
  platform::Sleep(slept_before_rearm_ms);
  platform::schedule_window_timer(static_cast<unsigned int>(interval), redisplay_timer, 0);
}

void on_reshape(int width, int height) {
  resize_event_width = width;
  resize_event_height = height;
  resize_event_flag = -1;
  renderer.previous_client_width = renderer.client_width;
  renderer.previous_client_height = renderer.client_height;
  renderer.client_width = width;
  renderer.client_height = height;
  renderer.reshape_pending = 0;
  renderer.force_redraw = 1;
  // The next drawing rebuilds the projection for the new size.
  set_render_mode(0);
}

// The queue is told frame pixels; the selection works in window pixels
// against the renderer's view, which the zoom is part of.
void mouse_button(int button, int state, int x, int y) {
  if (button < 0 || button > 2) return;  // only the three glut buttons
  uint32_t bit = 1u << button;
  uint32_t buttons = previous_buttons();
  buttons = state == 0 ? (buttons | bit) : (buttons & ~bit);
  append_mouse_event(window_to_frame_pixel(x), window_to_frame_pixel(y), buttons, 0, 0);
  // Besides the queue: the left button selects and copies, the middle one
  // pastes.
  selection_button(button, state, x, y);
  if (button == 1 && state == 0) platform::request_paste(paste_text);
}

void mouse_motion(int x, int y) {
  append_mouse_event(window_to_frame_pixel(x), window_to_frame_pixel(y), previous_buttons(), 0, 0);
  selection_motion(x, y);
}

void mouse_wheel(int, int direction, int x, int y) {
  if (direction == 0) return;
  uint32_t bit = direction > 0 ? (1u << 3) : (1u << 4);  // buttons 4 and 5
  uint32_t buttons = previous_buttons();
  x = window_to_frame_pixel(x);
  y = window_to_frame_pixel(y);
  append_mouse_event(x, y, buttons | bit, 0, 0);
  append_mouse_event(x, y, buttons & ~bit, 0, 0);
}

int32_t window_event_hook(int32_t type, int32_t a, int32_t b, void* drop_handle) {
  switch (type) {
    case 1: close_requested.fetch_or(1); return 0;
    case 2: return window_event_hook_key(a, b);
    case 3: {
      if (mouse_queue.events == nullptr) return 0;
      mouse_event last = last_mouse_event();
      append_mouse_event(last.x, last.y, last.buttons, a, b);
      append_mouse_event(last.x, last.y, last.buttons, 0, 0);
      return 0;
    }
    case 4: {
      // An earlier drop still held is finished first.
      delete held_drop;
      held_drop = static_cast<file_drop*>(drop_handle);
      held_drop_count = held_drop != nullptr ? static_cast<int32_t>(held_drop->paths.size()) : 0;
      return 0;
    }
    default: return -1;
  }
}

int window_layer_modifiers() {
  if (input_callback_depth > 0) return glutGetModifiers();
  if (delivered_event_modifiers >= 0) return delivered_event_modifiers;
  auto held = [](int key) { return (platform::GetKeyState(key) & 0x8000) != 0; };
  return (held(platform::VK_SHIFT) ? GLUT_ACTIVE_SHIFT : 0) |
         (held(platform::VK_CONTROL) ? GLUT_ACTIVE_CTRL : 0) |
         (held(platform::VK_MENU) ? GLUT_ACTIVE_ALT : 0);
}

void register_window_callbacks() {
  glutDisplayFunc(render_frame);
  platform::schedule_window_timer(platform::first_frame_delay_ms, redisplay_timer, 0);
  glutKeyboardFunc(on_key);
  glutKeyboardUpFunc(on_key_up);
  glutSpecialFunc(on_special);
  glutSpecialUpFunc(on_special_up);
  glutMouseFunc(on_mouse_button);
  glutMotionFunc(on_mouse_motion);
  glutPassiveMotionFunc(on_mouse_motion);
  glutReshapeFunc(on_reshape);
  glutMouseWheelFunc(on_mouse_wheel);
  // The close request comes only through here on X11.
  glutCloseFunc(on_close);
  window_modifiers = window_layer_modifiers;
  platform::window_event_sink sink;
  sink.character = deliver_character;
  sink.special = deliver_special;
  sink.button = mouse_button;
  sink.motion = mouse_motion;
  sink.wheel = mouse_wheel;
  sink.pause_break = deliver_pause_break;
  sink.raw_motion = deliver_raw_motion;
  sink.files_dropped = deliver_dropped_files;
  sink.exposed = deliver_exposure;
  sink.close_request = deliver_close_request;
  platform::attach_program_window(window_handle.load(std::memory_order_relaxed), sink);
}
