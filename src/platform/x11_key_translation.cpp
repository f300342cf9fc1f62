// Keys as the keyboard callbacks receive them on the original system, for
// a US keyboard: what the character translation gives for the key and its
// modifiers, the special-key numbers of the window library, and on release
// the key's virtual-key number where the translation gives nothing.
#include "platform/private/x11_key_translation.h"

#include <X11/keysym.h>

namespace platform {

namespace {

constexpr int32_t no_char = -1;

// A key of the typing area: its two characters, its virtual-key number,
// and what it gives with Ctrl and with Ctrl+Shift.
struct typing_key {
  unsigned long base;
  unsigned long shifted;
  int32_t virtual_key;
  int32_t with_ctrl;
  int32_t with_ctrl_shift;
};

constexpr typing_key typing_keys[] = {
    {'1', '!', '1', no_char, no_char},
    {'2', '@', '2', no_char, 0},
    {'3', '#', '3', no_char, no_char},
    {'4', '$', '4', no_char, no_char},
    {'5', '%', '5', no_char, no_char},
    {'6', '^', '6', no_char, 30},
    {'7', '&', '7', no_char, no_char},
    {'8', '*', '8', no_char, no_char},
    {'9', '(', '9', no_char, no_char},
    {'0', ')', '0', no_char, no_char},
    {'-', '_', 0xBD, no_char, 31},
    {'=', '+', 0xBB, no_char, no_char},
    {'[', '{', 0xDB, 27, 27},
    {']', '}', 0xDD, 29, 29},
    {'\\', '|', 0xDC, 28, 28},
    {';', ':', 0xBA, no_char, no_char},
    {'\'', '"', 0xDE, no_char, no_char},
    {'`', '~', 0xC0, no_char, no_char},
    {',', '<', 0xBC, no_char, no_char},
    {'.', '>', 0xBE, no_char, no_char},
    {'/', '?', 0xBF, no_char, no_char},
};

// Keys whose character does not depend on Shift.
struct fixed_key {
  unsigned long symbol;
  int32_t character;
  int32_t with_ctrl;  // Ctrl with or without Shift
  int32_t virtual_key;
};

constexpr fixed_key fixed_keys[] = {
    {XK_Return, 13, 10, 13},
    {XK_KP_Enter, 13, 10, 13},
    {XK_BackSpace, 8, 127, 8},
    {XK_Tab, 9, no_char, 9},
    {XK_ISO_Left_Tab, 9, no_char, 9},
    {XK_Escape, 27, 27, 27},
    {XK_space, 32, 32, 32},
    {XK_KP_Decimal, '.', no_char, 0x6E},
    {XK_KP_Divide, '/', no_char, 0x6F},
    {XK_KP_Multiply, '*', no_char, 0x6A},
    {XK_KP_Subtract, '-', no_char, 0x6D},
    {XK_KP_Add, '+', no_char, 0x6B},
};

struct special_key_entry {
  unsigned long symbol;
  int32_t special;
};

// The window library's special-key numbers.
constexpr special_key_entry special_keys[] = {
    {XK_Left, 100},
    {XK_Up, 101},
    {XK_Right, 102},
    {XK_Down, 103},
    {XK_Prior, 104},
    {XK_Next, 105},
    {XK_Home, 106},
    {XK_End, 107},
    {XK_Insert, 108},
    {XK_KP_Left, 100},
    {XK_KP_Up, 101},
    {XK_KP_Right, 102},
    {XK_KP_Down, 103},
    {XK_KP_Prior, 104},
    {XK_KP_Next, 105},
    {XK_KP_Home, 106},
    {XK_KP_End, 107},
    {XK_KP_Insert, 108},
    {XK_Num_Lock, 0x6D},
    {XK_KP_Begin, 0x6E},
    {XK_Shift_L, 112},
    {XK_Shift_R, 113},
    {XK_Control_L, 114},
    {XK_Control_R, 115},
    {XK_Alt_L, 116},
    {XK_Meta_L, 116},
    {XK_Alt_R, 117},
    {XK_Meta_R, 117},
    {XK_ISO_Level3_Shift, 117},
};

key_delivery character(int32_t c) { return {key_delivery_kind::character, c}; }

// The character for a key, or no_char; virtual_key receives the number that
// a release reports when there is no character.
int32_t character_for(unsigned long symbol, unsigned modifiers, int32_t& virtual_key) {
  bool ctrl = (modifiers & key_ctrl) != 0;
  bool alt = (modifiers & key_alt) != 0;
  bool shift = (modifiers & key_shift) != 0;
  virtual_key = no_char;
  // Ctrl with Alt stands for AltGr, which gives nothing on this layout.
  bool no_translation = ctrl && alt;

  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) {
    int digit = static_cast<int>(symbol - XK_KP_0);
    virtual_key = 0x60 + digit;
    return ctrl ? no_char : '0' + digit;
  }
  for (const fixed_key& k : fixed_keys) {
    if (k.symbol != symbol) continue;
    virtual_key = k.virtual_key;
    if (no_translation) return no_char;
    return ctrl ? k.with_ctrl : k.character;
  }
  if ((symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z')) {
    int index = static_cast<int>((symbol | 0x20) - 'a');
    virtual_key = 'A' + index;
    if (no_translation) return no_char;
    return ctrl ? index + 1 : static_cast<int32_t>(symbol);
  }
  for (const typing_key& k : typing_keys) {
    if (k.base != symbol && k.shifted != symbol) continue;
    virtual_key = k.virtual_key;
    if (no_translation) return no_char;
    if (ctrl) return shift ? k.with_ctrl_shift : k.with_ctrl;
    return static_cast<int32_t>(symbol);
  }
  // Other Latin-1 letters (from another layout) as the window's code page
  // has them; no Ctrl forms.
  if (symbol >= 0xA0 && symbol <= 0xFF) return ctrl ? no_char : static_cast<int32_t>(symbol);
  return no_char;
}

}  // namespace

key_delivery translate_key(unsigned long symbol, unsigned modifiers, bool down) {
  if (symbol == XK_Break) return {key_delivery_kind::pause_break, 100318};
  if (symbol == XK_Pause)
    return {key_delivery_kind::pause_break, (modifiers & key_ctrl) ? 100318 : 100019};
  // Delete is a character key of the window library, whatever is held.
  if (symbol == XK_Delete || symbol == XK_KP_Delete) return character(127);
  if (symbol >= XK_F1 && symbol <= XK_F12)
    return {key_delivery_kind::special, static_cast<int32_t>(symbol - XK_F1) + 1};
  for (const special_key_entry& k : special_keys)
    if (k.symbol == symbol) return {key_delivery_kind::special, k.special};

  int32_t virtual_key = no_char;
  int32_t c = character_for(symbol, modifiers, virtual_key);
  if (c != no_char) return character(c);
  // A release looks the character up again and, finding none, reports the
  // key's virtual-key number.
  if (!down && virtual_key != no_char) return character(virtual_key);
  return {};
}

}  // namespace platform
