// Minimal placeholder: replaced by the real keyboard intake.
#include "keyboard/key_intake.h"
#include "keyboard/key_queue.h"
std::recursive_mutex keyboard_mutex;
static int no_modifiers() { return 0; }
int (*window_modifiers)() = no_modifiers;
int32_t fullscreen_permission = 0;
int32_t fullscreen_smooth_constraint = 0;
void keyboard_startup() {}
void character_key(int32_t key, int32_t down) { if (down) key_down_event(key); else key_up_event(key); }
void special_key(int32_t, int32_t) {}
void key_down_event(int32_t code) { keyboard_buffer_put(code); wait_interrupt = 1; }
void key_up_event(int32_t) {}
int32_t key_is_down(int32_t) { return 0; }
void update_keyboard_flags() {}
void sync_lock_keys() {}
void record_startup_key_states() {}
int32_t window_event_hook_key(int32_t, int32_t) { return -1; }
std::vector<int32_t> keys_down_snapshot() { return {}; }
std::vector<uint8_t> scan_code_buffer_snapshot() { return {}; }
