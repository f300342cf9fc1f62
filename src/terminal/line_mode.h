// The line mode's two pure halves.
//
// line_transcript: the page as plain lines. A row is printed once the
// program has moved past it (trailing blanks cut, UTF-8); while the program
// waits for input, the row with the cursor is printed up to the cursor
// without a line end (the prompt). Blank rows between printed ones come out
// as one empty line; a cleared screen prints nothing. When the user's
// terminal echoes what is typed, the rest of a prompted row is its echo and
// is not printed again.
//
// line_input: standard input as keys, through the key decoder the full
// screen uses: escape sequences are the keys they stand for, a bracketed
// paste is a paste, UTF-8 is turned into code page 1252 (characters it
// lacks, and broken sequences, are dropped), DEL is Backspace, and a line
// end ("\n", "\r\n" or "\r") is one Enter, also when cut between reads.
// What waits for more bytes (an ESC, a paste without its end) is decided
// by force() at the end of input or once wait_ms() passed without bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/screen_writer.h"

class line_transcript {
 public:
  explicit line_transcript(bool terminal_echoes_input) : echoed_(terminal_echoes_input) {}
  // What to print after this look at the page.
  std::string update(const page_view& page, bool program_waits);
  // At the end: the line end owed to a prompt left open.
  std::string finish();

 private:
  std::string row_text(size_t row, size_t from, size_t to) const;
  void print_row_rest(std::string& out, size_t row);
  void blank_rows_before(std::string& out);
  bool prompt_gone(const page_view& page) const;

  bool echoed_;
  std::vector<uint8_t> cells_;  // the page as last seen
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  int32_t next_row_ = 0;        // first row not yet printed whole
  int32_t printed_in_row_ = 0;  // cells of next_row_ already printed (a prompt)
  int32_t cursor_row_ = 0;      // where the cursor was last seen
  int32_t blank_rows_ = 0;      // blank rows passed since the last printed one
  bool printed_any_ = false;
};

class line_input {
 public:
  line_input();
  // The keys these bytes complete.
  void feed(std::string_view bytes, std::vector<terminal_input>& keys);
  bool waiting() const { return decoder_.waiting(); }
  int32_t wait_ms() const { return decoder_.wait_ms(); }
  void force(std::vector<terminal_input>& keys) { decoder_.force(keys); }

 private:
  key_decoder decoder_;
};
