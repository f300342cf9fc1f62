// What X11 key events hand to the keyboard callbacks: the characters and
// special keys that Windows delivers for the same keys on a US
// keyboard, with Shift, Ctrl and Alt, on press and on release.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/private/x11_key_translation.h"

namespace {

using platform::key_alt;
using platform::key_ctrl;
using platform::key_delivery_kind;
using platform::key_shift;
using platform::translate_key;

// Short names that keep a table row on one line. The last one marks the Pause and Break
// deliveries, whose values are neither characters nor special keys.
constexpr auto none = key_delivery_kind::none;
constexpr auto chr = key_delivery_kind::character;
constexpr auto spc = key_delivery_kind::special;
constexpr auto hook = key_delivery_kind::pause_break;

// Press and release have their own expectations because they can differ: Ctrl+1 delivers nothing
// on the press but '1' on the release. Where a kind is none, the value beside it is a filler that
// the test does not compare.
struct key_case {
  const char* name;
  unsigned long symbol;  // with Shift, Caps Lock and Num Lock applied
  unsigned modifiers;
  key_delivery_kind down_kind;
  int32_t down_value;
  key_delivery_kind up_kind;
  int32_t up_value;
};

// Ctrl with a letter gives the letter's low five bits: 'a' is 97 and 97 & 31 is 1, 'm' gives 13,
// 'z' gives 26, and Shift changes nothing. Where a press types no character, the release still
// delivers the key's Windows virtual-key code, such as 'A' for Ctrl+Alt+a or 0xBD for Ctrl+minus.
// Caps Lock is silent both ways.
TEST(KeyTranslation, KeysWithModifiersAsWindowsDeliversThem) {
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
    // Both directions are asked with the same symbol and modifiers; this call takes no state, so
    // the press cannot influence the release.
    auto down = translate_key(c.symbol, c.modifiers, true);
    auto up = translate_key(c.symbol, c.modifiers, false);
    EXPECT_EQ(down.kind, c.down_kind) << c.name;
    // A delivery of kind none carries no meaningful value, so comparing it would tie the test to
    // an irrelevant detail.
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

// ---- other layouts: groups, AltGr, the keypad comma, dead keys ---------------

using platform::dead_key_state;
using platform::key_input;
using platform::translate_key_event;

// One key as the X side reads it in the active group: the keysym that
// Shift selects, the AltGr keysym (0: none), the key's first two levels.
struct layout_key {
  // The keysym after Shift has been applied, so it changes with the modifiers held, while the two
  // levels below describe the key itself and stay the same.
  unsigned long symbol;
  unsigned long level3;
  // With the shifted level this identifies the physical key whatever is held. French Ctrl+1 has
  // the symbol ampersand, yet its release gives 49, the digit that just the shifted level bears.
  unsigned long base;
  unsigned long shifted;
};

// One press or release. The last two members have defaults, so most steps name just key, modifiers
// and direction; the order of members matters because the helpers below fill them by position.
struct layout_step {
  layout_key key;
  unsigned modifiers;
  bool down;
  bool caps_lock = false;
  // Layout group in force at this event. A dead key remembers its group, and a letter typed in
  // another group does not take the accent.
  unsigned group = 0;
};

struct layout_case {
  const char* name;
  std::vector<layout_step> steps;
  std::vector<std::string> deliveries;  // "C value" or "S value", over all steps
};

// Feeds the steps through the translation in order and lists what came out as text. Presses and
// releases are not separated in the result, so a case with a single entry after a tap means that
// one of the two events was silent.
std::vector<std::string> run_steps(const std::vector<layout_step>& steps) {
  // One state for the whole sequence: an accent pressed in one step must still wait when the
  // letter comes several steps later. It starts empty per call, so cases cannot affect one
  // another.
  dead_key_state dead;
  std::vector<std::string> out;
  for (const layout_step& s : steps) {
    key_input in;
    in.symbol = s.key.symbol;
    in.level3_symbol = s.key.level3;
    in.base_symbol = s.key.base;
    in.shifted_symbol = s.key.shifted;
    in.modifiers = s.modifiers;
    in.caps_lock = s.caps_lock;
    in.group = s.group;
    in.down = s.down;
    auto d = translate_key_event(in, dead);
    // An event may deliver nothing, one item or two. AltGr alone gives 114 and 117 on the press,
    // and the same two in reverse order on the release.
    for (int i = 0; i < d.count; ++i)
      out.push_back((d.items[i].kind == chr ? "C " : "S ") + std::to_string(d.items[i].value));
  }
  return out;
}

// Press and release with the same modifiers held throughout. A sequence in which Shift goes up or
// down between events has to spell out its steps instead.
std::vector<layout_step> tap(layout_key k, unsigned modifiers = 0) {
  return {{k, modifiers, true}, {k, modifiers, false}};
}

// A tap with Caps Lock on, or in another layout group.
std::vector<layout_step> tap_locked(layout_key k, unsigned modifiers = 0) {
  return {{k, modifiers, true, true}, {k, modifiers, false, true}};
}
std::vector<layout_step> tap_in_group(layout_key k, unsigned group) {
  return {{k, 0, true, false, group}, {k, 0, false, false, group}};
}

// Joins two sequences and takes the first by value, so it can append to its own copy. Calls nest
// for three or more keys.
std::vector<layout_step> then(std::vector<layout_step> a, const std::vector<layout_step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KeyTranslation, OtherLayoutsTypeWhatWindowsTypesForThem) {
  // The same bits as Ctrl and Alt held together; translation has no separate AltGr flag and
  // decides by whether the key has a third level. German AltGr+q types '@', while AltGr+a has
  // none, so its press is silent and its release gives 65.
  const unsigned altgr = key_ctrl | key_alt;
  // German keys (first group of "de", or the second of "us,de").
  const layout_key de_q = {XK_q, XK_at, XK_q, XK_Q};
  // The euro sign is 0x80 in code page 1252, hence the 128 expected with AltGr, on the press and
  // on the release.
  const layout_key de_e = {XK_e, XK_EuroSign, XK_e, XK_E};
  // The same physical key with Shift held: the symbol changes, the other three members do not. The
  // pairs below for 2, the accents and the French keys are built the same way.
  const layout_key de_shift_e = {XK_E, XK_EuroSign, XK_e, XK_E};
  const layout_key de_2 = {XK_2, XK_twosuperior, XK_2, XK_quotedbl};
  const layout_key de_shift_2 = {XK_quotedbl, XK_twosuperior, XK_2, XK_quotedbl};
  const layout_key de_7 = {XK_7, XK_braceleft, XK_7, XK_slash};
  const layout_key de_a = {XK_a, 0, XK_a, XK_A};
  const layout_key de_x = {XK_x, XK_guillemotright, XK_x, XK_X};
  const layout_key de_minus = {XK_minus, 0, XK_minus, XK_underscore};
  const layout_key de_ssharp = {XK_ssharp, XK_backslash, XK_ssharp, XK_question};
  // A dead key's press delivers nothing and stores the accent; its release gives 221. Then 'e'
  // types 233 on the press and plain 101 on the release. With 'x' there is no accented letter, so
  // the press gives the accent 180 followed by 120.
  const layout_key de_acute = {XK_dead_acute, XK_dead_cedilla, XK_dead_acute, XK_dead_grave};
  const layout_key de_grave = {XK_dead_grave, XK_dead_cedilla, XK_dead_acute, XK_dead_grave};
  const layout_key de_circumflex = {XK_dead_circumflex, 0, XK_dead_circumflex, XK_degree};
  // Space after an accent types the accent itself: the circumflex gives 94 on the press, and the
  // release is an ordinary 32.
  const layout_key space = {XK_space, 0, XK_space, XK_space};
  // Pressed between an accent and its letter to show that a key without a character leaves the
  // accent waiting.
  const layout_key shift = {XK_Shift_L, 0, XK_Shift_L, XK_Shift_L};
  // The base level is Delete because that is what the key gives with Num Lock off. The separator
  // symbol types a comma, 44, the decimal one a point, 46, and with Ctrl the release gives 110.
  const layout_key kp_separator = {XK_KP_Separator, 0, XK_KP_Delete, XK_KP_Separator};
  const layout_key kp_decimal = {XK_KP_Decimal, 0, XK_KP_Delete, XK_KP_Decimal};
  const layout_key kp_delete = {XK_KP_Delete, 0, XK_KP_Delete, XK_KP_Separator};
  // French keys.
  const layout_key fr_1 = {XK_ampersand, 0, XK_ampersand, XK_1};
  const layout_key fr_shift_1 = {XK_1, 0, XK_ampersand, XK_1};
  // Shares its first level with the German circumflex but has the diaeresis above it instead of
  // the degree sign. The release value follows the key: 221 here, 220 there.
  const layout_key fr_circumflex = {XK_dead_circumflex, 0, XK_dead_circumflex, XK_dead_diaeresis};
  const layout_key fr_diaeresis = {XK_dead_diaeresis, 0, XK_dead_circumflex, XK_dead_diaeresis};
  // Ctrl leaves the press silent and the release gives 190, the value that the US period key
  // gives, as period is this key's shifted level.
  const layout_key fr_semicolon = {XK_semicolon, 0, XK_semicolon, XK_period};
  // Code page 1252 has no n with acute, so neither the press nor the release delivers anything.
  const layout_key polish_n = {XK_nacute, 0, XK_nacute, XK_Nacute};
  // Unlike the acute, this accent delivers nothing on its own release. With 's' it gives 154. With
  // 'c' the letter exists but not in code page 1252, so the press is silent and 99 comes on the
  // release. With 'x' there is no such letter, and 120 is typed as usual.
  const layout_key cs_caron = {XK_dead_caron, 0, XK_dead_caron, XK_dead_caron};
  const layout_key cs_ring = {XK_dead_abovering, 0, XK_dead_abovering, XK_dead_abovering};
  const layout_key pl_ogonek = {XK_dead_ogonek, 0, XK_dead_ogonek, XK_dead_ogonek};
  const layout_key hu_double_acute = {XK_dead_doubleacute, 0, XK_dead_doubleacute,
                                      XK_dead_doubleacute};
  const layout_key s_key = {XK_s, 0, XK_s, XK_S};
  const layout_key c_key = {XK_c, 0, XK_c, XK_C};
  const layout_key o_key = {XK_o, 0, XK_o, XK_O};
  // Keysyms from 0x1000000 up carry a Unicode code point in the low bits: this one is U+0153,
  // which is 156 in code page 1252.
  const layout_key unicode_oe = {0x1000153, 0, 0x1000153, 0x1000152};

  const layout_case cases[] = {
      {"de minus", tap(de_minus), {"C 45", "C 45"}},
      {"de Shift+2", tap(de_shift_2, key_shift), {"C 34", "C 34"}},
      {"de AltGr+q", tap(de_q, altgr), {"C 64", "C 64"}},
      {"de AltGr+e", tap(de_e, altgr), {"C 128", "C 128"}},
      {"de AltGr+2", tap(de_2, altgr), {"C 178", "C 178"}},
      {"de AltGr+7", tap(de_7, altgr), {"C 123", "C 123"}},
      // Left Ctrl with left Alt is AltGr to Windows.
      {"de AltGr+ssharp", tap(de_ssharp, altgr), {"C 92", "C 92"}},
      {"de Shift+AltGr+e: no fourth level", tap(de_shift_e, altgr | key_shift), {"C 69"}},
      {"de AltGr+a: no third level", tap(de_a, altgr), {"C 65"}},
      {"de Ctrl+ssharp", tap(de_ssharp, key_ctrl), {"C 219"}},
      {"keypad comma", tap(kp_separator), {"C 44", "C 44"}},
      {"keypad point", tap(kp_decimal), {"C 46", "C 46"}},
      {"Ctrl+keypad comma", tap(kp_separator, key_ctrl), {"C 110"}},
      {"keypad comma, Num Lock off", tap(kp_delete), {"C 127", "C 127"}},
      {"dead acute alone", tap(de_acute), {"C 221"}},
      {"dead acute, e", then(tap(de_acute), tap(de_e)), {"C 221", "C 233", "C 101"}},
      {"dead acute, Shift+e",
       then(tap(de_acute), {{shift, 0, true},
                            {de_shift_e, key_shift, true},
                            {de_shift_e, key_shift, false},
                            {shift, key_shift, false}}),
       {"C 221", "S 112", "C 201", "C 69", "S 112"}},
      {"dead acute, x", then(tap(de_acute), tap(de_x)), {"C 221", "C 180", "C 120", "C 120"}},
      {"dead acute, 5",
       then(tap(de_acute), tap({XK_5, XK_bracketleft, XK_5, XK_percent})),
       {"C 221", "C 180", "C 53", "C 53"}},
      {"dead circumflex, Space", then(tap(de_circumflex), tap(space)), {"C 220", "C 94", "C 32"}},
      {"dead grave, a", then(tap(de_grave, key_shift), tap(de_a)), {"C 221", "C 224", "C 97"}},
      {"dead acute twice",
       then(tap(de_acute), tap(de_acute)),
       {"C 221", "C 180", "C 180", "C 221"}},
      {"the accent waits across a key without a character",
       then(tap(de_acute), then(tap({XK_Left, 0, XK_Left, XK_Left}), tap(de_a))),
       {"C 221", "S 100", "S 100", "C 225", "C 97"}},
      {"fr 1 needs Shift",
       then(tap(fr_1), tap(fr_shift_1, key_shift)),
       {"C 38", "C 38", "C 49", "C 49"}},
      {"fr Ctrl+1", tap(fr_1, key_ctrl), {"C 49"}},
      {"fr dead circumflex, e", then(tap(fr_circumflex), tap(de_e)), {"C 221", "C 234", "C 101"}},
      {"fr dead diaeresis, y",
       then(tap(fr_diaeresis, key_shift), tap({XK_y, 0, XK_y, XK_Y})),
       {"C 221", "C 255", "C 121"}},
      {"fr Ctrl+semicolon", tap(fr_semicolon, key_ctrl), {"C 190"}},
      {"a letter code page 1252 lacks", tap(polish_n), {}},
      // Caps Lock types the digits of the French top row, and Shift then
      // the first level.
      {"fr Caps Lock, 1", tap_locked(fr_1), {"C 49", "C 49"}},
      {"fr Caps Lock, Shift+1", tap_locked(fr_shift_1, key_shift), {"C 38", "C 38"}},
      {"de Caps Lock, 2", tap_locked(de_2), {"C 50", "C 50"}},
      // AltGr is left Ctrl and right Alt.
      {"AltGr alone",
       tap({XK_ISO_Level3_Shift, 0, XK_ISO_Level3_Shift, XK_ISO_Level3_Shift}),
       {"S 114", "S 117", "S 117", "S 114"}},
      // Dead keys of the Czech, Polish and Hungarian layouts.
      {"dead caron, s", then(tap(cs_caron), tap(s_key)), {"C 154", "C 115"}},
      {"dead caron, c: no such letter in the code page", then(tap(cs_caron), tap(c_key)), {"C 99"}},
      {"dead caron, Space", then(tap(cs_caron), tap(space)), {"C 32"}},
      {"dead caron, x", then(tap(cs_caron), tap(de_x)), {"C 120", "C 120"}},
      {"dead ring, a", then(tap(cs_ring), tap(de_a)), {"C 229", "C 97"}},
      {"dead ogonek, e", then(tap(pl_ogonek), tap(de_e)), {"C 101"}},
      {"dead double acute, o", then(tap(hu_double_acute), tap(o_key)), {"C 111"}},
      {"dead caron, dead acute", then(tap(cs_caron), tap(de_acute)), {"C 180", "C 221"}},
      // An accent from another layout group combines with nothing.
      {"dead acute, then e in another group",
       then(tap(de_acute), tap_in_group(de_e, 1)),
       {"C 221", "C 101", "C 101"}},
      {"a Unicode keysym code page 1252 has", tap(unicode_oe), {"C 156", "C 156"}},
  };
  // Compares the whole list, so a missing, extra or misplaced delivery fails the case as surely as
  // a wrong value.
  for (const layout_case& c : cases) EXPECT_EQ(run_steps(c.steps), c.deliveries) << c.name;
}
