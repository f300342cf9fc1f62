// Key records of the Windows console (ReadConsoleInputW) into the keys the
// terminal front end hands the key intake: the window library's special
// keys, code page 1252 characters and Pause, with the modifiers held.
#pragma once
#include <windows.h>

#include <vector>

#include "platform/terminal_io.h"

namespace platform {

// What one record leaves for the next: the high half of a surrogate pair.
struct console_key_reader {
  wchar_t high_surrogate = 0;
};

// One key record into keys. The front end makes a release for every key
// it hands over, so key-ups are skipped, except the release of Alt that
// ends an Alt+keypad number with its character. A held key that the
// console counted (wRepeatCount) gives that many keys. Ctrl+Alt with a
// character is AltGr: the character alone. Ctrl+C gives nothing: it is the
// control handler's Break.
void read_key_record(const KEY_EVENT_RECORD& record, console_key_reader& reader,
                     std::vector<terminal_key>& keys);

}  // namespace platform
