// Key records of the Windows console into the keys the terminal front end
// hands the key intake.
#include "platform/private/win32_console_keys.h"

namespace platform {

namespace {

constexpr int shift = 1, ctrl = 2, alt = 4;

// The window library's special-key numbers of the keys that have one.
int32_t special_of(WORD virtual_key) {
  if (virtual_key >= VK_F1 && virtual_key <= VK_F12) return 1 + (virtual_key - VK_F1);
  switch (virtual_key) {
    case VK_LEFT: return 100;
    case VK_UP: return 101;
    case VK_RIGHT: return 102;
    case VK_DOWN: return 103;
    case VK_PRIOR: return 104;
    case VK_NEXT: return 105;
    case VK_HOME: return 106;
    case VK_END: return 107;
    case VK_INSERT: return 108;
    default: return 0;
  }
}

bool modifier_or_lock(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU: return true;
    default: return false;
  }
}

// The code page 1252 character of a UTF-16 unit, -1 when it has none.
int cp1252_of(wchar_t c) {
  if (c < 0x80) return c;
  char narrow = 0;
  BOOL lossy = FALSE;
  if (WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, &c, 1, &narrow, 1, nullptr, &lossy) != 1 ||
      lossy)
    return -1;
  return static_cast<unsigned char>(narrow);
}

}  // namespace

void read_key_record(const KEY_EVENT_RECORD& record, console_key_reader& reader,
                     std::vector<terminal_key>& keys) {
  wchar_t c = record.uChar.UnicodeChar;
  if (!record.bKeyDown && !(record.wVirtualKeyCode == VK_MENU && c != 0)) return;
  DWORD held = record.dwControlKeyState;
  int modifiers = ((held & SHIFT_PRESSED) ? shift : 0) |
                  ((held & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) ? ctrl : 0) |
                  ((held & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) ? alt : 0);
  if (!record.bKeyDown) modifiers = 0;  // the Alt+keypad character
  terminal_key key;
  if (record.wVirtualKeyCode == VK_PAUSE) {
    key.kind = terminal_key::key_kind::pause;
  } else if (int32_t special = special_of(record.wVirtualKeyCode); special != 0 && c == 0) {
    key.kind = terminal_key::key_kind::special;
    key.code = special;
  } else if (record.wVirtualKeyCode == VK_DELETE && c == 0) {
    key.code = 127;  // as the keyboard callback gets Delete
  } else if (c == 0) {
    // Modifiers and locks alone, and keys that type nothing.
    return;
  } else if (c >= 0xD800 && c < 0xDC00) {
    reader.high_surrogate = c;
    return;
  } else if (c >= 0xDC00 && c < 0xE000) {
    // A character beyond the first plane: code page 1252 has none of
    // them, so the pair is taken whole and types nothing.
    reader.high_surrogate = 0;
    return;
  } else {
    if (modifier_or_lock(record.wVirtualKeyCode) && record.bKeyDown) return;
    int code = cp1252_of(c);
    if (code < 0) return;
    // Ctrl+C is the control handler's (Break); a console that also hands
    // it over as a key must not make it a second Break.
    if (code == 3 && (modifiers & ctrl)) return;
    key.code = code;
    // Ctrl+Alt with a character is AltGr: the layout typed that character.
    if ((modifiers & (ctrl | alt)) == (ctrl | alt) && code >= 0x20) modifiers &= ~(ctrl | alt);
    // Shift is in the character already; what the decoder gives for a
    // terminal's bytes has none either, except on Tab.
    if (code >= 0x20 || code == 13 || code == 27 || code == 8) modifiers &= ~shift;
  }
  reader.high_surrogate = 0;
  key.modifiers = modifiers;
  // A held key that the console saw again before we read it.
  WORD repeat = record.wRepeatCount == 0 ? 1 : record.wRepeatCount;
  if (repeat > 64) repeat = 64;
  for (WORD i = 0; i < repeat; ++i) keys.push_back(key);
}

}  // namespace platform
