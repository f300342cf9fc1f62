// What a key event on X11 hands to the keyboard callbacks: the characters
// or special key that the window library on Windows hands over
// for the same key, with the same modifiers, on the keyboard layout in use.
#pragma once
#include <cstdint>

namespace platform {

enum class key_delivery_kind { none, character, special, pause_break };

struct key_delivery {
  key_delivery_kind kind = key_delivery_kind::none;
  int32_t value = 0;
};

// Modifier bits of the X event state that decide the translation.
constexpr unsigned key_shift = 1;
constexpr unsigned key_ctrl = 2;
constexpr unsigned key_alt = 4;

// One key event as the X side reads it, in the layout group that is active.
struct key_input {
  // The keysym at the level that Shift, Caps Lock and Num Lock select
  // (Ctrl, Alt and AltGr left out).
  unsigned long symbol = 0;
  // The keysym that AltGr (or Ctrl+Alt, which Windows takes
  // for AltGr) selects without Shift; 0 when the key has none of its own.
  unsigned long level3_symbol = 0;
  // The key's first and second level: they name its virtual-key number.
  unsigned long base_symbol = 0;
  unsigned long shifted_symbol = 0;
  // key_shift | key_ctrl | key_alt as held; AltGr counts as Ctrl+Alt.
  unsigned modifiers = 0;
  bool caps_lock = false;  // on
  unsigned group = 0;      // the layout group the key was typed in
  bool down = false;
};

// The accent of a dead key pressed last, still waiting for its character.
// It is dropped when the window loses the focus or the keymap changes.
struct dead_key_state {
  unsigned long accent = 0;  // the dead keysym; 0 when none waits
  unsigned group = 0;        // the layout group it was typed in
};

// At most two characters: a dead key's accent and the key that followed it.
struct key_deliveries {
  key_delivery items[2];
  int count = 0;
};

key_deliveries translate_key_event(const key_input& key, dead_key_state& dead);

// A key of the first layout group and no dead key waiting: symbol as in
// key_input; modifiers: key_shift | key_ctrl | key_alt as held.
key_delivery translate_key(unsigned long symbol, unsigned modifiers, bool down);

// The byte of code page 1252 for a keysym's character; -1 when the code
// page has none.
int32_t cp1252_of(unsigned long symbol);

}  // namespace platform
