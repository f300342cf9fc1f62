// Window callbacks: redraw pacing, reshape, mouse, and the window-procedure
// hook cases (close, raw mouse movement, dropped files).
#pragma once
#include <cstdint>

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
// opens the private X connection that sees Pause and Break.
void register_window_callbacks();
