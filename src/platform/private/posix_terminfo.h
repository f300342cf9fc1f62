// What terminfo says about the terminal in $TERM, kept apart because the
// terminfo header defines a macro for every capability name.
#pragma once
#include <string>

namespace platform {

struct terminfo_entry {
  bool found = false;
  bool addressable = false;  // has cursor addressing
  int colours = 0;
  std::string enter_alternate, exit_alternate;
  std::string enter_keypad, exit_keypad;
  std::string show_cursor, hide_cursor;
};
terminfo_entry read_terminfo();

}  // namespace platform
