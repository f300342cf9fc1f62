#include "terminal/line_mode.h"

#include <algorithm>

#include "terminal/cp437.h"

namespace {

bool blank(uint8_t c) { return c == 0 || c == ' '; }

}  // namespace

std::string line_transcript::row_text(size_t row, size_t from, size_t to) const {
  std::string text;
  for (size_t column = from; column < to; ++column)
    append_cp437_glyph(text, cells_[(row * columns_ + column) * 2], true);
  return text;
}

void line_transcript::blank_rows_before(std::string& out) {
  if (blank_rows_ > 0 && printed_any_) out += '\n';
  blank_rows_ = 0;
}

// The row the program has moved past: its rest after what a prompt
// printed, and the line end.
void line_transcript::print_row_rest(std::string& out, size_t row) {
  size_t end = static_cast<size_t>(columns_);
  while (end > static_cast<size_t>(printed_in_row_) &&
         blank(cells_[(row * columns_ + end - 1) * 2]))
    --end;
  if (printed_in_row_ > 0) {
    // The prompt's line: the field as it was accepted, unless the user's
    // terminal has shown it (and its line end) already.
    if (!echoed_) out += row_text(row, printed_in_row_, end) + "\n";
  } else if (end == 0) {
    ++blank_rows_;
  } else {
    blank_rows_before(out);
    out += row_text(row, 0, end) + "\n";
    printed_any_ = true;
  }
  printed_in_row_ = 0;
}

bool line_transcript::prompt_gone(const page_view& page) const {
  if (printed_in_row_ == 0) return false;
  size_t start = static_cast<size_t>(next_row_) * columns_ * 2;
  size_t length = static_cast<size_t>(printed_in_row_) * 2;
  return !std::equal(page.cells + start, page.cells + start + length, cells_.begin() + start);
}

std::string line_transcript::update(const page_view& page, bool program_waits) {
  std::string out;
  int32_t cursor_row = std::clamp(page.cursor_row, 0, std::max(page.rows - 1, 0));
  int32_t cursor_column = std::clamp(page.cursor_column, 0, page.columns);
  if (page.columns != columns_ || page.rows != rows_) {
    columns_ = page.columns;
    rows_ = page.rows;
    next_row_ = printed_in_row_ = cursor_row_ = 0;
  } else if (cursor_row < next_row_ || prompt_gone(page)) {
    // The cursor went up, or the prompt printed is no longer there: the
    // screen was cleared and started anew. What the last look saw below
    // the printed rows, down to its cursor, was moved past too.
    for (int32_t row = next_row_; row <= cursor_row_ && row < rows_; ++row)
      if (row < cursor_row_ || printed_in_row_ > 0) print_row_rest(out, static_cast<size_t>(row));
    next_row_ = 0;
    printed_in_row_ = 0;
    blank_rows_ = 0;
  }
  cells_.assign(page.cells, page.cells + static_cast<size_t>(columns_) * rows_ * 2);
  for (; next_row_ < cursor_row; ++next_row_) print_row_rest(out, static_cast<size_t>(next_row_));
  // Where the terminal echoes typing, what follows the prompt on its row is
  // that echo.
  bool echo_follows = echoed_ && printed_in_row_ > 0;
  if (program_waits && cursor_column > printed_in_row_ && !echo_follows) {
    if (printed_in_row_ == 0) blank_rows_before(out);
    out += row_text(static_cast<size_t>(cursor_row), printed_in_row_, cursor_column);
    printed_in_row_ = cursor_column;
    printed_any_ = true;
  }
  cursor_row_ = cursor_row;
  return out;
}

std::string line_transcript::finish() { return printed_in_row_ > 0 && !echoed_ ? "\n" : ""; }

// Standard input is not a terminal's keyboard: DEL is Backspace whatever
// a terminal's erase character, and "\r\n" is one line end.
line_input::line_input()
    : decoder_(key_decoder_options{.erase = 0x7F, .utf8 = true, .cr_lf_one_line_end = true}) {}

void line_input::feed(std::string_view bytes, std::vector<terminal_input>& keys) {
  decoder_.feed(bytes, keys);
}
