// What X11 key events hand to the keyboard callbacks: the characters and
// special keys that the original system delivers for the same keys on a US
// keyboard, with Shift, Ctrl and Alt, on press and on release.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/private/x11_key_translation.h"

namespace {

using platform::key_alt;
using platform::key_ctrl;
using platform::key_delivery_kind;
using platform::key_shift;
using platform::translate_key;

constexpr auto none = key_delivery_kind::none;
constexpr auto chr = key_delivery_kind::character;
constexpr auto spc = key_delivery_kind::special;
constexpr auto hook = key_delivery_kind::pause_break;

struct key_case {
  const char* name;
  unsigned long symbol;  // with Shift, Caps Lock and Num Lock applied
  unsigned modifiers;
  key_delivery_kind down_kind;
  int32_t down_value;
  key_delivery_kind up_kind;
  int32_t up_value;
};

TEST(KeyTranslation, KeysWithModifiersAsTheOriginalSystemDeliversThem) {
  const key_case cases[] = {
      {"Enter", XK_Return, 0, chr, 13, chr, 13},
      {"Shift+Enter", XK_Return, key_shift, chr, 13, chr, 13},
      {"Ctrl+Enter", XK_Return, key_ctrl, chr, 10, chr, 10},
      {"Alt+Enter", XK_Return, key_alt, chr, 13, chr, 13},
      {"Ctrl+Alt+Enter", XK_Return, key_ctrl | key_alt, none, 0, chr, 13},
      {"keypad Enter with Ctrl", XK_KP_Enter, key_ctrl, chr, 10, chr, 10},
      {"Backspace", XK_BackSpace, 0, chr, 8, chr, 8},
      {"Ctrl+Backspace", XK_BackSpace, key_ctrl, chr, 127, chr, 127},
      {"Alt+Backspace", XK_BackSpace, key_alt, chr, 8, chr, 8},
      {"Tab", XK_Tab, 0, chr, 9, chr, 9},
      {"Shift+Tab", XK_ISO_Left_Tab, key_shift, chr, 9, chr, 9},
      {"Ctrl+Tab", XK_Tab, key_ctrl, none, 0, chr, 9},
      {"Escape", XK_Escape, 0, chr, 27, chr, 27},
      {"Ctrl+Escape", XK_Escape, key_ctrl, chr, 27, chr, 27},
      {"Space", XK_space, 0, chr, 32, chr, 32},
      {"Ctrl+Space", XK_space, key_ctrl, chr, 32, chr, 32},
      {"a", XK_a, 0, chr, 'a', chr, 'a'},
      {"Shift+a", XK_A, key_shift, chr, 'A', chr, 'A'},
      {"Ctrl+a", XK_a, key_ctrl, chr, 1, chr, 1},
      {"Ctrl+Shift+a", XK_A, key_ctrl | key_shift, chr, 1, chr, 1},
      {"Ctrl+m", XK_m, key_ctrl, chr, 13, chr, 13},
      {"Ctrl+z", XK_z, key_ctrl, chr, 26, chr, 26},
      {"Alt+a", XK_a, key_alt, chr, 'a', chr, 'a'},
      {"Ctrl+Alt+a", XK_a, key_ctrl | key_alt, none, 0, chr, 'A'},
      {"1", XK_1, 0, chr, '1', chr, '1'},
      {"Shift+1", XK_exclam, key_shift, chr, '!', chr, '!'},
      {"Ctrl+1", XK_1, key_ctrl, none, 0, chr, '1'},
      {"Ctrl+2", XK_2, key_ctrl, none, 0, chr, '2'},
      {"Ctrl+Shift+2", XK_at, key_ctrl | key_shift, chr, 0, chr, 0},
      {"Ctrl+Shift+6", XK_asciicircum, key_ctrl | key_shift, chr, 30, chr, 30},
      {"Ctrl+Shift+minus", XK_underscore, key_ctrl | key_shift, chr, 31, chr, 31},
      {"Ctrl+minus", XK_minus, key_ctrl, none, 0, chr, 0xBD},
      {"Ctrl+[", XK_bracketleft, key_ctrl, chr, 27, chr, 27},
      {"Ctrl+]", XK_bracketright, key_ctrl, chr, 29, chr, 29},
      {"Ctrl+backslash", XK_backslash, key_ctrl, chr, 28, chr, 28},
      {"Ctrl+period", XK_period, key_ctrl, none, 0, chr, 0xBE},
      {"Ctrl+comma", XK_comma, key_ctrl, none, 0, chr, 0xBC},
      {"period", XK_period, 0, chr, '.', chr, '.'},
      {"Shift+comma", XK_less, key_shift, chr, '<', chr, '<'},
      {"Delete", XK_Delete, 0, chr, 127, chr, 127},
      {"Ctrl+Alt+Delete", XK_Delete, key_ctrl | key_alt, chr, 127, chr, 127},
      {"keypad 5, Num Lock on", XK_KP_5, 0, chr, '5', chr, '5'},
      {"Ctrl+keypad 5, Num Lock on", XK_KP_5, key_ctrl, none, 0, chr, 0x65},
      {"keypad point, Num Lock on", XK_KP_Decimal, 0, chr, '.', chr, '.'},
      {"keypad plus", XK_KP_Add, 0, chr, '+', chr, '+'},
      {"Ctrl+keypad plus", XK_KP_Add, key_ctrl, none, 0, chr, 0x6B},
      {"keypad 4, Num Lock off", XK_KP_Left, 0, spc, 100, spc, 100},
      {"keypad 5, Num Lock off", XK_KP_Begin, 0, spc, 0x6E, spc, 0x6E},
      {"keypad 0, Num Lock off", XK_KP_Insert, 0, spc, 108, spc, 108},
      {"keypad point, Num Lock off", XK_KP_Delete, 0, chr, 127, chr, 127},
      {"F1", XK_F1, 0, spc, 1, spc, 1},
      {"Alt+F4", XK_F4, key_alt, spc, 4, spc, 4},
      {"F12", XK_F12, 0, spc, 12, spc, 12},
      {"Home", XK_Home, key_ctrl, spc, 106, spc, 106},
      {"left Shift", XK_Shift_L, 0, spc, 112, spc, 112},
      {"right Ctrl", XK_Control_R, 0, spc, 115, spc, 115},
      {"left Alt with Shift", XK_Meta_L, key_shift, spc, 116, spc, 116},
      {"Pause", XK_Pause, 0, hook, 100019, hook, 100019},
      {"Ctrl+Pause", XK_Pause, key_ctrl, hook, 100318, hook, 100318},
      {"Break", XK_Break, 0, hook, 100318, hook, 100318},
      {"a-umlaut from another layout", XK_adiaeresis, 0, chr, 0xE4, chr, 0xE4},
      {"Caps Lock", XK_Caps_Lock, 0, none, 0, none, 0},
  };
  for (const key_case& c : cases) {
    auto down = translate_key(c.symbol, c.modifiers, true);
    auto up = translate_key(c.symbol, c.modifiers, false);
    EXPECT_EQ(down.kind, c.down_kind) << c.name;
    if (c.down_kind != none) {
      EXPECT_EQ(down.value, c.down_value) << c.name;
    }
    EXPECT_EQ(up.kind, c.up_kind) << c.name;
    if (c.up_kind != none) {
      EXPECT_EQ(up.value, c.up_value) << c.name;
    }
  }
}

}  // namespace
