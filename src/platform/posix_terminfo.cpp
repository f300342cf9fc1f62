#include "platform/private/posix_terminfo.h"

// Last: it defines a macro for every capability name.
#include <term.h>

namespace platform {

namespace {

std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  // Absent (null) and not a string capability ((char*)-1) alike.
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::string();
  // Padding ("$<5>") is for terminals that need delays; sent raw it would
  // show as text.
  std::string text;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

}  // namespace

terminfo_entry read_terminfo() {
  terminfo_entry entry;
  int error = 0;
  // File descriptor 1: where the screen goes. No message of its own.
  if (setupterm(nullptr, 1, &error) != 0) return entry;  // 0 is OK
  entry.found = true;
  entry.addressable = !string_capability("cup").empty();
  entry.colours = tigetnum("colors");
  if (entry.colours < 0) entry.colours = 0;
  entry.enter_alternate = string_capability("smcup");
  entry.exit_alternate = string_capability("rmcup");
  entry.enter_keypad = string_capability("smkx");
  entry.exit_keypad = string_capability("rmkx");
  entry.show_cursor = string_capability("cnorm");
  entry.hide_cursor = string_capability("civis");
  return entry;
}

}  // namespace platform
