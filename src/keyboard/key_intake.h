// Keyboard intake: window-layer key events into key_code values, held keys,
// the system keys (Break, Alt+F4, Pause, Alt+Enter), event slots, the flag
// bytes and the two key queues.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Guards keys_down, swallowed_releases, the flag bytes and the queues'
// producer side; taken by the main and housekeeping threads.
extern std::recursive_mutex keyboard_mutex;

// Modifier state as the window layer reports it (GLUT_ACTIVE_SHIFT 1,
// GLUT_ACTIVE_CTRL 2); the window layer installs the real query.
extern int (*window_modifiers)();

void keyboard_startup();  // empties keys_down and the tables

void character_key(int32_t key, int32_t down);
void special_key(int32_t key, int32_t down);
// Presses and releases one character key as if no other key were held:
// the keys the user holds neither change nor refuse it (a pasted key), and
// they stay held for the user's own next key.
void type_key_alone(int32_t key);
void key_down_event(int32_t code);
void key_up_event(int32_t code);
int32_t key_is_down(int32_t code);
void update_keyboard_flags();
void sync_lock_keys();
// Start-up step 12: lock and modifier keys from the system's key states.
void record_startup_key_states();
// Window-procedure hook, type 2: a = 100019 (Pause) or 100318 (Break).
int32_t window_event_hook_key(int32_t a, int32_t b);

std::vector<int32_t> keys_down_snapshot();
// scan_code_buffer contents (tests).
std::vector<uint8_t> scan_code_buffer_snapshot();

// Full-screen permission and smoothing constraint of Alt+Enter (0 here).
extern int32_t fullscreen_permission;
extern int32_t fullscreen_smooth_constraint;

// The step of the full-screen cycle (0 windowed, 1 mode 1, 2 mode 1 smooth,
// 3 mode 2, 4 mode 2 smooth) that Alt+Enter moves to from a mode and its
// smoothing, skipping the steps the permission and constraint forbid.
int fullscreen_cycle_next(int32_t mode, int32_t smooth, int32_t permission,
                          int32_t smooth_constraint);

// Text typed in place of the key of a numbered event slot (empty: none).
void set_soft_key_text(int slot, const std::string& text);
