// Window callbacks: the redisplay rhythm, the window's size, the mouse ring,
// and the window-procedure hook cases (close, raw mouse, dropped files).
//
// freeglut on X11 never reports Pause or Break, so a second X connection
// watches key presses on the program's window and is drained from the
// redisplay timer on the main thread. Once the window is closed nothing may
// call into freeglut for it again: freeglut destroys it right after the
// close callback, and the process ends through the housekeeping shutdown.
#include "display/window_callbacks.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

#include "display/private/render_state.h"
#include "display/renderer.h"
#include "errors/errors.h"
#include "keyboard/key_intake.h"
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

// Private connection that sees Pause and Break on the program's window.
Display* key_watch = nullptr;
// Code reported for each key code still held, so that its release reports
// the same key even when Ctrl went up in between.
int32_t held_watch_code[256] = {};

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

int modifiers_from_x_state(unsigned int state) {
  return ((state & ShiftMask) ? GLUT_ACTIVE_SHIFT : 0) |
         ((state & ControlMask) ? GLUT_ACTIVE_CTRL : 0) |
         ((state & Mod1Mask) ? GLUT_ACTIVE_ALT : 0);
}

void open_key_watch() {
  unsigned long window = window_handle.load(std::memory_order_relaxed);
  if (window == 0) return;
  key_watch = XOpenDisplay(nullptr);
  if (key_watch == nullptr) return;
  // Held keys repeat as presses only, as the system's own key messages do.
  XkbSetDetectableAutoRepeat(key_watch, True, nullptr);
  // Exposures too: the renderer draws only what is new, so an uncovered
  // window needs a redraw of its own.
  XSelectInput(key_watch, static_cast<Window>(window), KeyPressMask | KeyReleaseMask | ExposureMask);
  XFlush(key_watch);
}

void close_key_watch() {
  if (key_watch == nullptr) return;
  XCloseDisplay(key_watch);
  key_watch = nullptr;
}

void deliver_watch_key(int32_t code, int32_t down, unsigned int x_state) {
  delivered_event_modifiers = modifiers_from_x_state(x_state);
  window_event_hook(2, code, down, nullptr);
  delivered_event_modifiers = -1;
}

void drain_pause_break_keys() {
  if (key_watch == nullptr) return;
  while (XPending(key_watch) > 0) {
    XEvent event;
    XNextEvent(key_watch, &event);
    if (event.type == Expose) {
      if (event.xexpose.count == 0) renderer.force_redraw = 1;
      continue;
    }
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    unsigned int keycode = event.xkey.keycode & 0xFF;
    if (event.type == KeyPress) {
      KeySym symbol = XkbKeycodeToKeysym(key_watch, static_cast<KeyCode>(keycode), 0, 0);
      int32_t code = pause_break_code(symbol, event.xkey.state);
      if (code == 0) continue;
      held_watch_code[keycode] = code;
      deliver_watch_key(code, 1, event.xkey.state);
    } else {
      int32_t code = held_watch_code[keycode];
      if (code == 0) continue;
      held_watch_code[keycode] = 0;
      deliver_watch_key(code, 0, event.xkey.state);
    }
    if (window_closed.load(std::memory_order_relaxed) != 0) return;
  }
}

void on_close() {
  window_closed.store(1, std::memory_order_relaxed);
  close_key_watch();
  window_event_hook(1, 0, 0, nullptr);
}

void on_key(unsigned char key, int, int) {
  input_callback_scope scope;
  character_key(key, 1);
}
void on_key_up(unsigned char key, int, int) {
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
    mouse_queue.events = static_cast<mouse_event*>(std::calloc(mouse_queue_size, sizeof(mouse_event)));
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
  int32_t interval = static_cast<int32_t>(1000.0 / rate);
  // The 4 ms slept before re-arming count against the interval.
  interval -= 4;
  return interval > 0 ? interval : 1;
}

void redisplay_timer(int) {
  if (window_closed.load(std::memory_order_relaxed) != 0) return;
  window_layer.post_redisplay();
  int32_t interval = redisplay_interval_ms(display_rate);
  platform::Sleep(4);
  drain_pause_break_keys();
  if (window_closed.load(std::memory_order_relaxed) != 0) return;
  glutTimerFunc(static_cast<unsigned int>(interval), redisplay_timer, 0);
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

void mouse_button(int button, int state, int x, int y) {
  if (button < 0 || button > 2) return;  // only the three glut buttons
  uint32_t bit = 1u << button;
  uint32_t buttons = previous_buttons();
  buttons = state == 0 ? (buttons | bit) : (buttons & ~bit);
  append_mouse_event(x, y, buttons, 0, 0);
}

void mouse_motion(int x, int y) { append_mouse_event(x, y, previous_buttons(), 0, 0); }

void mouse_wheel(int, int direction, int x, int y) {
  if (direction == 0) return;
  uint32_t bit = direction > 0 ? (1u << 3) : (1u << 4);  // buttons 4 and 5
  uint32_t buttons = previous_buttons();
  append_mouse_event(x, y, buttons | bit, 0, 0);
  append_mouse_event(x, y, buttons & ~bit, 0, 0);
}

int32_t window_event_hook(int32_t type, int32_t a, int32_t b, void* drop_handle) {
  switch (type) {
    case 1:
      close_requested.fetch_or(1);
      return 0;
    case 2:
      return window_event_hook_key(a, b);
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
    default:
      return -1;
  }
}

int32_t pause_break_code(unsigned long keysym, unsigned int x_state) {
  if (keysym == XK_Break) return 100318;
  if (keysym == XK_Pause) return (x_state & ControlMask) ? 100318 : 100019;
  return 0;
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
  glutTimerFunc(8, redisplay_timer, 0);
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
  open_key_watch();
}
