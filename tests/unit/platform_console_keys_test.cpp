// Key records of the Windows console into the front end's keys: a table of
// records as the console gives them, and the keys they must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/private/win32_console_keys.h"

namespace {

using platform::terminal_key;
using kind = terminal_key::key_kind;

// Builds one record as the console would hand it over, starting from a zeroed struct so that no
// field is left undefined. The down flag becomes TRUE or FALSE, held goes unchanged into the
// control key state, and a row that names neither held nor repeat gets no modifiers and one
// repeat.
KEY_EVENT_RECORD record(bool down, WORD vk, wchar_t c, DWORD held = 0, WORD repeat = 1) {
  KEY_EVENT_RECORD r{};
  r.bKeyDown = down ? TRUE : FALSE;
  r.wRepeatCount = repeat;
  r.wVirtualKeyCode = vk;
  // The scan code comes from the system's own mapping of the virtual key, so it fits the keyboard
  // layout of the machine that runs the test. A record with virtual key 0 has no key behind its
  // character, hence scan code 0 without asking.
  r.wVirtualScanCode = vk == 0 ? 0 : static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  r.uChar.UnicodeChar = c;
  r.dwControlKeyState = held;
  return r;
}

terminal_key key(kind k, int32_t code, int modifiers = 0) {
  return terminal_key{k, code, modifiers};
}
terminal_key character(int32_t code, int modifiers = 0) {
  return key(kind::character, code, modifiers);
}

// Turns a key list into text, so that a failed comparison prints readable keys instead of raw
// bytes. Each key becomes its kind, code and modifiers in braces: a plain 'a' ends in "97,0}". An
// empty list becomes "none", which keeps "no key" visible in the message.
std::string describe(const std::vector<terminal_key>& keys) {
  std::string out;
  for (const terminal_key& k : keys)
    out += "{" + std::to_string(static_cast<int>(k.kind)) + "," + std::to_string(k.code) + "," +
           std::to_string(k.modifiers) + "}";
  return out.empty() ? "none" : out;
}

// Bits expected in the modifiers field, combined by or. They are the front end's own values,
// separate from the console's flags such as SHIFT_PRESSED that go into the record.
constexpr int shift = 1, ctrl = 2, alt = 4;

TEST(console_keys, records_give_the_keys_of_the_window) {
  struct key_case {
    const char* name;
    KEY_EVENT_RECORD record;
    std::vector<terminal_key> expected;
  };
  // An empty expected list means that the record must give no key. The AltGr rows expect '@' with
  // modifiers 0, since Ctrl and Alt were used up in choosing the character, while Alt+x keeps its
  // alt bit. A release gives nothing except when Alt comes up carrying a character composed on the
  // keypad.
  const key_case cases[] = {
      {"a", record(true, 'A', L'a'), {character('a')}},
      {"a released", record(false, 'A', L'a'), {}},
      {"Shift+a: the character has the Shift",
       record(true, 'A', L'A', SHIFT_PRESSED),
       {character('A')}},
      {"Ctrl+A", record(true, 'A', 1, LEFT_CTRL_PRESSED), {character(1, ctrl)}},
      {"Ctrl+C is the control handler's", record(true, 'C', 3, LEFT_CTRL_PRESSED), {}},
      {"Alt+x", record(true, 'X', L'x', LEFT_ALT_PRESSED), {character('x', alt)}},
      {"AltGr+Q on a German layout",
       record(true, 'Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
       {character('@')}},
      {"left Ctrl+Alt+Q as AltGr",
       record(true, 'Q', L'@', LEFT_ALT_PRESSED | LEFT_CTRL_PRESSED),
       {character('@')}},
      {"Enter", record(true, VK_RETURN, 13), {character(13)}},
      {"Backspace", record(true, VK_BACK, 8), {character(8)}},
      {"Escape", record(true, VK_ESCAPE, 27), {character(27)}},
      {"Shift+Tab", record(true, VK_TAB, 9, SHIFT_PRESSED), {character(9, shift)}},
      {"F4", record(true, VK_F4, 0), {key(kind::special, 4)}},
      {"Alt+F4", record(true, VK_F4, 0, LEFT_ALT_PRESSED), {key(kind::special, 4, alt)}},
      {"F12", record(true, VK_F12, 0), {key(kind::special, 12)}},
      {"Shift+Left",
       record(true, VK_LEFT, 0, SHIFT_PRESSED | ENHANCED_KEY),
       {key(kind::special, 100, shift)}},
      {"Page Down", record(true, VK_NEXT, 0), {key(kind::special, 105)}},
      {"Delete", record(true, VK_DELETE, 0, ENHANCED_KEY), {character(127)}},
      {"Pause", record(true, VK_PAUSE, 0), {key(kind::pause, 0)}},
      {"Shift alone", record(true, VK_SHIFT, 0, SHIFT_PRESSED), {}},
      {"Caps Lock", record(true, VK_CAPITAL, 0, CAPSLOCK_ON), {}},
      {"keypad 5 with Num Lock", record(true, VK_NUMPAD5, L'5', NUMLOCK_ON), {character('5')}},
      {"vk 0: a typed character the console has no key for",
       record(true, 0, 0xE4),
       {character(0xE4)}},
      {"vk 0: the euro sign is 0x80 in code page 1252", record(true, 0, 0x20AC), {character(0x80)}},
      {"a character code page 1252 lacks", record(true, 0, 0x0101), {}},
      {"a held key counted three times",
       record(true, '5', L'5', 0, 3),
       {character('5'), character('5'), character('5')}},
      {"a repeat count of 0 is one key", record(true, '5', L'5', 0, 0), {character('5')}},
      {"Alt+0233 on the keypad: the character with the release of Alt",
       record(false, VK_MENU, 0xE9),
       {character(0xE9)}},
      {"Alt released alone", record(false, VK_MENU, 0), {}},
  };
  for (const key_case& c : cases) {
    // The reader keeps state between records, so a new one per row stops half a surrogate pair in
    // one row from changing the next.
    platform::console_key_reader reader;
    std::vector<terminal_key> keys;
    platform::read_key_record(c.record, reader, keys);
    EXPECT_EQ(describe(keys), describe(c.expected)) << c.name;
  }
}

// U+1F600 less 0x10000 is 0xF600; its upper ten bits give the high half 0xD83D and its lower ten
// bits the low half 0xDE00. One reader serves the whole test because the pairing lives in it.
TEST(console_keys, surrogate_pairs_are_joined_and_type_nothing) {
  platform::console_key_reader reader;
  std::vector<terminal_key> keys;
  // U+1F600 in two records, each with its release, then a plain key.
  for (wchar_t half : {wchar_t(0xD83D), wchar_t(0xDE00)}) {
    platform::read_key_record(record(true, 0, half), reader, keys);
    // The release repeats the same half and comes between the two presses, so it must neither
    // complete the pair nor drop the waiting high half.
    platform::read_key_record(record(false, 0, half), reader, keys);
  }
  EXPECT_EQ(describe(keys), "none");
  // Zero means that no high half is waiting; a leftover here could be joined to a later record.
  EXPECT_EQ(reader.high_surrogate, 0);
  platform::read_key_record(record(true, 'B', L'b'), reader, keys);
  EXPECT_EQ(describe(keys), describe({character('b')}));
  // A high half that no low half follows does not swallow the next key.
  keys.clear();
  platform::read_key_record(record(true, 0, 0xD83D), reader, keys);
  // The '7' arrives while a high half is pending. The half is dropped without a key of its own and
  // the digit comes through once.
  platform::read_key_record(record(true, '7', L'7'), reader, keys);
  EXPECT_EQ(describe(keys), describe({character('7')}));
}

}  // namespace
