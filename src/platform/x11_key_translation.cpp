// Keys as the keyboard callbacks receive them on Windows, for
// the layout in use: what the character translation gives for the key and
// its modifiers (AltGr is Ctrl+Alt there), the special-key numbers of the
// window library, and on release the key's virtual-key number where the
// translation gives nothing. Characters come in code page 1252, one byte
// each. A dead key gives nothing and waits: a letter it composes with
// comes as the one composed character, Space as the accent alone, any
// other character as the accent and then that character. A character that
// code page 1252 cannot hold is not delivered (Windows would
// bring a stand-in such as '?', which no line of the program takes either).
#include "platform/private/x11_key_translation.h"

#define XK_PUBLISHING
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
    // The keypad's decimal key of layouts that write a decimal comma.
    {XK_KP_Separator, ',', no_char, 0x6E},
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
    {XK_Left, 100},    {XK_Up, 101},        {XK_Right, 102},     {XK_Down, 103},
    {XK_Prior, 104},   {XK_Next, 105},      {XK_Home, 106},      {XK_End, 107},
    {XK_Insert, 108},  {XK_KP_Left, 100},   {XK_KP_Up, 101},     {XK_KP_Right, 102},
    {XK_KP_Down, 103}, {XK_KP_Prior, 104},  {XK_KP_Next, 105},   {XK_KP_Home, 106},
    {XK_KP_End, 107},  {XK_KP_Insert, 108}, {XK_Num_Lock, 0x6D}, {XK_KP_Begin, 0x6E},
    {XK_Shift_L, 112}, {XK_Shift_R, 113},   {XK_Control_L, 114}, {XK_Control_R, 115},
    {XK_Alt_L, 116},   {XK_Meta_L, 116},    {XK_Alt_R, 117},     {XK_Meta_R, 117},
};

// Keys of other layouts that the US keys above do not name, by their first
// and second level (0: any second level), with the virtual-key numbers the
// Windows gives them on the German and the French layout.
struct layout_key {
  unsigned long base;
  unsigned long shifted;
  int32_t virtual_key;
};

constexpr layout_key layout_keys[] = {
    {XK_ssharp, XK_question, 0xDB},
    {XK_dead_acute, XK_dead_grave, 0xDD},
    {XK_udiaeresis, XK_Udiaeresis, 0xBA},
    {XK_plus, XK_asterisk, 0xBB},
    {XK_odiaeresis, XK_Odiaeresis, 0xC0},
    {XK_adiaeresis, XK_Adiaeresis, 0xDE},
    {XK_numbersign, XK_apostrophe, 0xBF},
    {XK_dead_circumflex, XK_degree, 0xDC},
    {XK_less, XK_greater, 0xE2},
    {XK_parenright, XK_degree, 0xDB},
    {XK_dead_circumflex, XK_dead_diaeresis, 0xDD},
    {XK_dollar, XK_sterling, 0xBA},
    {XK_ugrave, XK_percent, 0xC0},
    {XK_asterisk, XK_mu, 0xDC},
    {XK_twosuperior, 0, 0xDE},
    {XK_semicolon, XK_period, 0xBE},
    {XK_colon, XK_slash, 0xBF},
    {XK_exclam, XK_section, 0xDF},
};

// Dead keys, the accent each stands for (0: code page 1252 has no such
// character), the letters it composes with and what each of them becomes
// in code page 1252 ('\x01': a letter of its own that the code page lacks,
// which types nothing, as a character without a key does).
struct dead_key {
  unsigned long symbol;
  uint8_t accent;
  const char* letters;
  const char* composed;
};

constexpr char elsewhere = '\x01';

constexpr dead_key dead_keys[] = {
    {XK_dead_grave, '`', "aeiouAEIOU", "\xE0\xE8\xEC\xF2\xF9\xC0\xC8\xCC\xD2\xD9"},
    {XK_dead_acute, 0xB4, "aeiouyAEIOUYcCnNsSzZ",
     "\xE1\xE9\xED\xF3\xFA\xFD\xC1\xC9\xCD\xD3\xDA\xDD\x01\x01\x01\x01\x01\x01\x01\x01"},
    {XK_dead_circumflex, '^', "aeiouAEIOU", "\xE2\xEA\xEE\xF4\xFB\xC2\xCA\xCE\xD4\xDB"},
    {XK_dead_tilde, '~', "anoANO", "\xE3\xF1\xF5\xC3\xD1\xD5"},
    {XK_dead_diaeresis, 0xA8, "aeiouyAEIOUY", "\xE4\xEB\xEF\xF6\xFC\xFF\xC4\xCB\xCF\xD6\xDC\x9F"},
    {XK_dead_cedilla, 0xB8, "cC", "\xE7\xC7"},
    // Of the Czech, Slovak, Polish and Hungarian layouts: code page 1252
    // holds few of their letters and none of these accents alone.
    {XK_dead_caron, 0, "sSzZcCdDeEnNrRtTlL",
     "\x9A\x8A\x9E\x8E\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"},
    {XK_dead_abovering, 0, "aAuU", "\xE5\xC5\x01\x01"},
    {XK_dead_breve, 0, "aAgGuU", "\x01\x01\x01\x01\x01\x01"},
    {XK_dead_ogonek, 0, "aAeEiIuU", "\x01\x01\x01\x01\x01\x01\x01\x01"},
    {XK_dead_doubleacute, 0, "oOuU", "\x01\x01\x01\x01"},
    {XK_dead_abovedot, 0, "zZeEcCgGI", "\x01\x01\x01\x01\x01\x01\x01\x01\x01"},
};

// A composed letter that code page 1252 lacks.
constexpr int32_t composed_elsewhere = -2;

const dead_key* dead_key_of(unsigned long symbol) {
  for (const dead_key& d : dead_keys)
    if (d.symbol == symbol) return &d;
  return nullptr;
}

int32_t composed(const dead_key& d, int32_t c) {
  for (int i = 0; d.letters[i] != 0; ++i)
    if (d.letters[i] == c)
      return d.composed[i] == elsewhere ? composed_elsewhere : static_cast<uint8_t>(d.composed[i]);
  return no_char;
}

// The accent alone as a character, or no_char.
int32_t accent_of(const dead_key& d) { return d.accent != 0 ? d.accent : no_char; }

// Keysyms outside Latin-1 whose characters code page 1252 has, by their
// Unicode value.
struct keysym_unicode {
  unsigned long symbol;
  unsigned long unicode;
};

constexpr keysym_unicode legacy_keysyms[] = {
    {XK_EuroSign, 0x20AC},
    {XK_Scaron, 0x160},
    {XK_scaron, 0x161},
    {XK_Zcaron, 0x17D},
    {XK_zcaron, 0x17E},
    {XK_OE, 0x152},
    {XK_oe, 0x153},
    {XK_Ydiaeresis, 0x178},
    {XK_emdash, 0x2014},
    {XK_endash, 0x2013},
    {XK_ellipsis, 0x2026},
    {XK_trademark, 0x2122},
    {XK_leftsinglequotemark, 0x2018},
    {XK_rightsinglequotemark, 0x2019},
    {XK_leftdoublequotemark, 0x201C},
    {XK_rightdoublequotemark, 0x201D},
    {XK_singlelowquotemark, 0x201A},
    {XK_doublelowquotemark, 0x201E},
    {XK_dagger, 0x2020},
    {XK_doubledagger, 0x2021},
    {XK_permille, 0x2030},
    {XK_enfilledcircbullet, 0x2022},
};

// Code page 1252's bytes 0x80 to 0x9F by their Unicode value (0: unused).
constexpr unsigned long cp1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

key_delivery character(int32_t c) { return {key_delivery_kind::character, c}; }

bool is_letter(unsigned long symbol) {
  return (symbol >= 'a' && symbol <= 'z') || (symbol >= 'A' && symbol <= 'Z');
}

bool is_digit(unsigned long symbol) { return symbol >= '0' && symbol <= '9'; }

// The character for a key's keysym and the modifiers held, or no_char.
int32_t character_for(unsigned long symbol, unsigned modifiers) {
  bool ctrl = (modifiers & key_ctrl) != 0;
  bool alt = (modifiers & key_alt) != 0;
  bool shift = (modifiers & key_shift) != 0;
  // Ctrl with Alt stands for AltGr, which gives nothing where the key has
  // no third level.
  bool no_translation = ctrl && alt;

  if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
    return ctrl ? no_char : '0' + static_cast<int32_t>(symbol - XK_KP_0);
  for (const fixed_key& k : fixed_keys) {
    if (k.symbol != symbol) continue;
    if (no_translation) return no_char;
    return ctrl ? k.with_ctrl : k.character;
  }
  if (is_letter(symbol)) {
    if (no_translation) return no_char;
    return ctrl ? static_cast<int32_t>((symbol | 0x20) - 'a') + 1 : static_cast<int32_t>(symbol);
  }
  for (const typing_key& k : typing_keys) {
    if (k.base != symbol && k.shifted != symbol) continue;
    if (no_translation) return no_char;
    if (ctrl) return shift ? k.with_ctrl_shift : k.with_ctrl;
    return static_cast<int32_t>(symbol);
  }
  // The characters of other layouts as the window's code page has them;
  // no Ctrl forms.
  return ctrl ? no_char : cp1252_of(symbol);
}

// The number that a release reports when its key gives no character.
int32_t virtual_key_for(const key_input& key) {
  unsigned long symbol = key.symbol;
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9) return 0x60 + static_cast<int32_t>(symbol - XK_KP_0);
  for (const fixed_key& k : fixed_keys)
    if (k.symbol == symbol) return k.virtual_key;
  for (const layout_key& k : layout_keys)
    if (k.base == key.base_symbol && (k.shifted == 0 || k.shifted == key.shifted_symbol))
      return k.virtual_key;
  // The digit row keeps its digit numbers where Shift types the digits.
  if (is_digit(key.base_symbol)) return static_cast<int32_t>(key.base_symbol);
  if (is_digit(key.shifted_symbol)) return static_cast<int32_t>(key.shifted_symbol);
  if (is_letter(key.base_symbol)) return static_cast<int32_t>(key.base_symbol & ~0x20ul);
  for (const typing_key& k : typing_keys)
    if (k.base == key.base_symbol || k.shifted == key.base_symbol) return k.virtual_key;
  return no_char;
}

}  // namespace

int32_t cp1252_of(unsigned long symbol) {
  unsigned long u = symbol;
  if (symbol >= 0x1000000 && symbol <= 0x110FFFF) {
    u = symbol - 0x1000000;
  } else if (symbol > 0xFF) {
    u = 0;
    for (const keysym_unicode& k : legacy_keysyms)
      if (k.symbol == symbol) u = k.unicode;
  }
  if ((u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0xFF)) return static_cast<int32_t>(u);
  for (int i = 0; i < 32; ++i)
    if (u != 0 && cp1252_high[i] == u) return 0x80 + i;
  return no_char;
}

key_deliveries translate_key_event(const key_input& key, dead_key_state& dead) {
  key_deliveries out;
  auto add = [&out](key_delivery d) { out.items[out.count++] = d; };
  unsigned long symbol = key.symbol;
  unsigned modifiers = key.modifiers;
  if (symbol == XK_Break) {
    add({key_delivery_kind::pause_break, 100318});
    return out;
  }
  if (symbol == XK_Pause) {
    add({key_delivery_kind::pause_break, (modifiers & key_ctrl) ? 100318 : 100019});
    return out;
  }
  // Delete is a character key of the window library, whatever is held.
  if (symbol == XK_Delete || symbol == XK_KP_Delete) {
    add(character(127));
    return out;
  }
  if (symbol >= XK_F1 && symbol <= XK_F12) {
    add({key_delivery_kind::special, static_cast<int32_t>(symbol - XK_F1) + 1});
    return out;
  }
  if (symbol == XK_ISO_Level3_Shift) {
    // AltGr is left Ctrl and right Alt together: pressed in that order,
    // released the other way round.
    add({key_delivery_kind::special, key.down ? 114 : 117});
    add({key_delivery_kind::special, key.down ? 117 : 114});
    return out;
  }
  for (const special_key_entry& k : special_keys) {
    if (k.symbol != symbol) continue;
    add({key_delivery_kind::special, k.special});
    return out;
  }

  bool ctrl = (modifiers & key_ctrl) != 0;
  bool alt = (modifiers & key_alt) != 0;
  bool shift = (modifiers & key_shift) != 0;
  // Caps Lock works as Shift on the keys whose second level is a digit and
  // first is not, as the French layout marks its top row.
  if (key.caps_lock && !ctrl && !alt && is_digit(key.shifted_symbol) &&
      !is_digit(key.base_symbol) && key.base_symbol != 0)
    symbol = shift ? key.base_symbol : key.shifted_symbol;
  // AltGr, and Ctrl+Alt alike, type the key's third level where it has one.
  bool third_level = ctrl && alt && !shift && key.level3_symbol != 0;
  unsigned long typed = third_level ? key.level3_symbol : symbol;

  const dead_key* accent = (ctrl && !third_level) ? nullptr : dead_key_of(typed);
  int32_t c = no_char;
  if (accent == nullptr) c = third_level ? cp1252_of(typed) : character_for(typed, modifiers);
  if (!key.down) {
    // A release looks the character up again and, finding none, reports
    // the key's virtual-key number. It leaves a waiting accent alone.
    if (c == no_char) c = virtual_key_for(key);
    if (c != no_char) add(character(c));
    return out;
  }
  // An accent typed in another layout group is gone.
  if (dead.accent != 0 && dead.group != key.group) dead.accent = 0;
  const dead_key* waiting = dead_key_of(dead.accent);
  auto add_accent = [&](const dead_key& d) {
    if (accent_of(d) != no_char) add(character(accent_of(d)));
  };
  if (accent != nullptr) {
    // A second dead key writes both accents.
    dead.accent = waiting != nullptr ? 0 : typed;
    dead.group = key.group;
    if (waiting != nullptr) {
      add_accent(*waiting);
      add_accent(*accent);
    }
    return out;
  }
  // A key without a character (a modifier, an arrow) keeps the accent waiting.
  if (c == no_char) return out;
  dead.accent = 0;
  if (waiting != nullptr) {
    int32_t together = composed(*waiting, c);
    if (c == ' ') {
      c = accent_of(*waiting);
    } else if (together == composed_elsewhere) {
      c = no_char;
    } else if (together != no_char) {
      c = together;
    } else {
      add_accent(*waiting);
    }
  }
  if (c != no_char) add(character(c));
  return out;
}

key_delivery translate_key(unsigned long symbol, unsigned modifiers, bool down) {
  dead_key_state none;
  key_input key;
  key.symbol = symbol;
  key.base_symbol = symbol;
  key.shifted_symbol = symbol;
  key.modifiers = modifiers;
  key.down = down;
  key_deliveries d = translate_key_event(key, none);
  return d.count > 0 ? d.items[0] : key_delivery{};
}

}  // namespace platform
