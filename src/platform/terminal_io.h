// The terminal the program may run in instead of its window: the standard
// streams, what terminfo says the terminal can do, raw input with its
// signals, and giving the terminal back on every way out. POSIX ttys
// (posix_terminal.cpp) and the Windows console (win32_terminal.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Whether standard input and standard output are both terminals.
bool standard_streams_are_terminals();
// Whether standard input is a terminal.
bool standard_input_is_terminal();
// Whether the program's window can be shown here (X11: a display opens;
// Windows: the program is the window program, not the console one).
bool window_system_available();
// The terminal's type as TERM names it; null or empty when none is named.
const char* terminal_name();

struct terminal_capabilities {
  int32_t colours = 0;  // colours terminfo names, 0 for none
  bool utf8 = false;    // the locale's character set is UTF-8
  std::string show_cursor = "\x1b[?25h";
  std::string hide_cursor = "\x1b[?25l";
};

// Takes the terminal for the full screen: raw input, the alternate screen
// and keypad modes where terminfo has them, bracketed paste, and handlers
// that give the terminal back on every way out (a fatal signal too).
// False, with the reason, when the terminal cannot address its cursor.
bool terminal_begin(terminal_capabilities& capabilities, std::string& reason);
// Gives the terminal back as it was before terminal_begin: termios first,
// then the modes. Safe to call twice, and before terminal_begin.
void terminal_end();
// Writes one line to standard error. Where that is a terminal that has
// stopped reading, the line is given up after a short wait rather than
// hold the way out.
void terminal_say(std::string_view line);
// Whether the terminal takes escape sequences (terminal_write); a console
// without them is drawn cell by cell (terminal_draw_cells).
bool terminal_takes_sequences();
// Hands the bytes to the terminal without waiting for it: what it does not
// take at once waits (terminal_wait sends it on). When a terminal that
// stopped reading would leave too much waiting, it is given up and
// terminal_wait asks for the screen to be drawn anew (resized) once the
// terminal takes bytes again; until then nothing more is sent.
void terminal_write(std::string_view bytes);
// The rows from the top that the page takes on the terminal: every way out
// leaves the cursor below them, so that on a terminal without an alternate
// screen the shell's prompt comes after the page, not inside it.
void terminal_page_rows(int32_t rows);
// Suspends the program as the terminal's suspend key does (Ctrl+Z, which
// raw input reads as a key): the terminal given back, the program stopped
// for the shell, and on resume the terminal taken again and the screen
// drawn anew (terminal_wait says resized). False where there is no job
// control: the key is then a key like any other.
bool terminal_suspend();
struct console_cell {
  char16_t character = u' ';
  uint8_t attribute = 0x07;  // the page's attribute: colours as a PC's text mode has them
};
// Draws the page's cells at the top left of a console without escape
// sequences, only what changed since the last call, and the cursor.
void terminal_draw_cells(const console_cell* cells, int32_t columns, int32_t rows,
                         int32_t cursor_column, int32_t cursor_row, bool cursor_visible);

struct terminal_size {
  int32_t columns = 80;
  int32_t rows = 25;
};
terminal_size terminal_get_size();
// The character the terminal sends for erasing (its Backspace key).
uint8_t terminal_erase_character();

// A key as a console that reads keys rather than bytes gives it: the
// window library's special keys and code page 1252 characters, with the
// modifiers held (1 Shift, 2 Ctrl, 4 Alt).
struct terminal_key {
  enum class key_kind : uint8_t { character, special, pause };
  key_kind kind = key_kind::character;
  int32_t code = 0;
  int modifiers = 0;
};

enum class terminal_signal { none, interrupt, terminate, hang_up };
struct terminal_wait_result {
  std::string input;               // bytes read, for the key decoder
  std::vector<terminal_key> keys;  // keys read as keys
  bool resized = false;            // the size changed, or the screen must be drawn anew
  bool input_closed = false;       // the terminal went away
  terminal_signal signal = terminal_signal::none;
};
// Waits up to timeout_ms for input or a signal, sending on the output that
// waits as the terminal takes it.
terminal_wait_result terminal_wait(int32_t timeout_ms);

// Standard input read as it comes, for the line mode: waits up to
// timeout_ms; false at the end of input (or an error), true otherwise,
// with what arrived in bytes (possibly nothing), one read of at most
// 4 KiB: what the caller does not ask for stays unread, so input is read
// no faster than it is used.
bool read_standard_input(int32_t timeout_ms, std::string& bytes);

// The message boxes go to handler instead of the window system while it
// is set (null: the window system's boxes again).
using message_box_handler = int (*)(const char* text, const char* caption, unsigned style);
void use_message_box_handler(message_box_handler handler);
message_box_handler current_message_box_handler();

// Called by end_process before the process ends (null: nothing).
void at_process_end(void (*last_words)());
void (*process_end_hook())();

}  // namespace platform
