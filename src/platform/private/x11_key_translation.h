// What a key event on X11 hands to the keyboard callbacks: the character or
// special key that the window library of the original system hands over
// for the same key with the same modifiers on a US keyboard.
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

// symbol: the key's keysym with only Shift, Caps Lock and Num Lock applied
// (Ctrl and Alt left out); modifiers: key_shift | key_ctrl | key_alt as
// held; down: press or release.
key_delivery translate_key(unsigned long symbol, unsigned modifiers, bool down);

}  // namespace platform
