// Window callbacks: redraw pacing, reshape, mouse, and the window-procedure
// hook cases (close, raw mouse movement, dropped files).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern double display_rate;

struct mouse_event {
  int16_t x = 0;
  int16_t y = 0;
  uint32_t buttons = 0;
  int16_t movement_x = 0;
  int16_t movement_y = 0;
};
constexpr int mouse_queue_size = 65536;
struct mouse_queue_state {
  mouse_event* events = nullptr;
  int32_t read_index = 0;
  int32_t write_index = 0;
  int32_t last_index = 0xFFFF;
};
extern mouse_queue_state mouse_queue;
void mouse_queue_startup();

// Re-arm interval of the redisplay timer for a display rate.
int32_t redisplay_interval_ms(double rate);
void redisplay_timer(int value);
void on_reshape(int width, int height);
void mouse_button(int button, int state, int x, int y);
void mouse_motion(int x, int y);
void mouse_wheel(int wheel, int direction, int x, int y);
// Types 1 close, 2 key (Pause/Break), 3 raw mouse movement, 4 dropped files.
int32_t window_event_hook(int32_t type, int32_t a, int32_t b, void* drop_handle);

// Registers the callbacks with the window layer (start-up step 25) and
// hands the window's input over to them through the platform layer.
void register_window_callbacks();

// ---- additions beyond the shared interface ---------------------------------

// Last client size reported by a reshape, and the flag (-1) that a dormant
// statement reading window resizes clears.
extern int32_t resize_event_width;
extern int32_t resize_event_height;
extern int32_t resize_event_flag;

// Files dropped on the window, as the window layer hands them to hook type
// 4. The hook owns the drop from then on and finishes (deletes) it when the
// next drop arrives.
struct file_drop {
  std::vector<std::string> paths;
};
extern file_drop* held_drop;
extern int32_t held_drop_count;

// Modifier query installed into window_modifiers: the window layer's own
// answer inside its input callbacks, otherwise the state of the key event
// being delivered or, failing that, the system's key states.
int window_layer_modifiers();
