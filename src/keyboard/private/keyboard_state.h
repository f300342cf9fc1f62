// Keyboard state shared between the intake and the queues. Every function
// here expects keyboard_mutex to be held by the caller (it is recursive, so
// taking it again is harmless).
#pragma once
#include <cstdint>

// Appends one PC scan code (press) or scan code + 128 (release); a repeat of
// the last byte is not stored again.
void scan_code_append(uint8_t code);

// Modifier state as keys_down lists it (either side counts).
bool shift_is_down();
bool ctrl_is_down();
bool alt_is_down();

// The key_translation index of a keypad key code (100256-100271 with Num
// Lock on, 200000-200010 with it off), or -1 for any other code.
int keypad_entry_index(int32_t code);
// Keypad keys whose Num Lock columns apply: digits and the point.
inline bool keypad_num_lock_key(int32_t code) { return code >= 100256 && code <= 100266; }
