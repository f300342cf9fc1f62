// Printing onto the destination page.
//
// A print walks the string byte by byte: acting control codes move the
// cursor, every other byte becomes a cell at the cursor. Passing the last
// column breaks the line, except after the last byte of a print that asked
// for no line end: then the cursor stays on the last column and the break
// is held back for the next non-empty print, so that a text that exactly
// fills a row does not leave an empty row behind it.
#include "console/print.h"

#include <cstdio>
#include <cstring>

#include "console/clear.h"
#include "console/image.h"
#include "console/private/console_internal.h"
#include "errors/errors.h"
#include "platform/platform.h"
#include "strings/rt_string.h"

int32_t control_codes_as_glyphs = 0;
int32_t key_line_drawing = 0;

namespace {

bool has_error() { return new_error.load(std::memory_order_relaxed) != 0; }

bool printable_page(const image_record* d) {
  return d != nullptr && d->valid && d->text && d->buffer != nullptr && d->width > 0;
}

// The cursor moves that never scroll: 28 right, 29 left, 30 up, 31 down.
void cursor_control(image_record& d, int32_t code) {
  switch (code) {
    case 28:
      if (d.cursor_row < d.print_bottom || d.cursor_column < d.width) {
        if (++d.cursor_column > d.width) {
          d.cursor_row += 1;
          d.cursor_column = 1;
        }
      }
      break;
    case 29:
      if ((d.cursor_row != d.print_top && d.cursor_row <= d.print_bottom) || d.cursor_column != 1) {
        if (--d.cursor_column == 0) {
          if (d.cursor_row > 1) {
            d.cursor_row -= 1;
            d.cursor_column = static_cast<int16_t>(d.width);
          } else {
            d.cursor_column = 1;  // row 1 has no row above it on the page
          }
        }
      }
      break;
    case 30:
      if (d.print_top < d.cursor_row && d.cursor_row <= d.print_bottom) d.cursor_row -= 1;
      break;
    case 31:
      if (d.print_top <= d.cursor_row && d.cursor_row < d.print_bottom) d.cursor_row += 1;
      break;
  }
}

void print_to_console(const rt_string* text, int32_t line_end) {
  if (text != nullptr && text->length > 0)
    std::fwrite(text->chars, 1, static_cast<size_t>(text->length), stdout);
  if (line_end) std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void put_cell(int32_t code) {
  if (has_error()) return;
  image_record* d = destination_image;
  if (!printable_page(d)) return;
  // The print area keeps the cursor on the page; this keeps a stray cursor
  // from writing outside the cells.
  if (d->cursor_row < 1 || d->cursor_row > d->height || d->cursor_column < 1 ||
      d->cursor_column > d->width)
    return;
  size_t cell = static_cast<size_t>(d->cursor_row - 1) * d->width + (d->cursor_column - 1);
  d->buffer[2 * cell] = static_cast<uint8_t>(code);
  d->buffer[2 * cell + 1] = text_attribute(d->foreground, d->background);
}

void print_newline() {
  if (has_error()) return;
  image_record* d = destination_image;
  if (!printable_page(d)) return;
  d->cursor_row += 1;
  d->cursor_column = 1;
  if (d->cursor_row <= d->print_bottom) return;
  // Scroll the print area: one block move, then a blank bottom row.
  size_t row_bytes = static_cast<size_t>(d->width) * 2;
  uint8_t* top = d->buffer + static_cast<size_t>(d->print_top - 1) * row_bytes;
  size_t moved_rows = static_cast<size_t>(d->print_bottom - d->print_top);
  std::memmove(top, top + row_bytes, moved_rows * row_bytes);
  console_internal::fill_cells(d->buffer + static_cast<size_t>(d->print_bottom - 1) * row_bytes,
                               d->width, 32, text_attribute(d->foreground, d->background));
  d->cursor_row = d->print_bottom;
}

void print_fit_check(rt_string* text) {
  image_record* d = destination_image;
  if (!printable_page(d)) return;
  if (d->held_newline != 0 || d->cursor_column == 1) return;
  int32_t length = text != nullptr ? text->length : 0;
  if (static_cast<int64_t>(d->cursor_column) + length - 1 > d->width) print_newline();
}

void print_text(rt_string* text, int32_t line_end) {
  if (has_error()) return;
  image_record* d = destination_image;
  if (d == nullptr || !d->valid) return;
  if (d->console) {
    print_to_console(text, line_end);
    return;
  }
  // Pixel images are printed on only by drawing facilities this program
  // does not have.
  if (!printable_page(d)) return;

  const uint8_t* bytes = text != nullptr ? reinterpret_cast<const uint8_t*>(text->chars) : nullptr;
  int32_t length = text != nullptr && bytes != nullptr ? text->length : 0;
  if (length < 0) length = 0;

  if (d->held_newline != 0) {
    if (length > 0) {
      d->held_newline = 0;
      print_newline();
    } else if (line_end) {
      // The requested line end below is the break that was owed.
      d->held_newline = 0;
    }
  }

  bool acting = control_codes_as_glyphs == 0 && key_line_drawing == 0;
  // Nothing a print does changes the colours, so every cell of this print
  // gets the same attribute.
  const uint8_t attribute = text_attribute(d->foreground, d->background);
  bool line_broken = false;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    bool tab = false;
    line_broken = false;
    if (acting) {
      switch (c) {
        case 7: platform::Sleep(250); continue;
        case 9: tab = true; break;
        case 10:
        case 13: print_newline(); continue;
        case 11:
          d->cursor_column = 1;
          d->cursor_row = d->print_top;
          continue;
        case 12: clear_screen(0, 0, 0); continue;
        case 28:
        case 29:
        case 30:
        case 31: cursor_control(*d, c); continue;
        default: break;
      }
    }
    bool last = i == length - 1;
    for (;;) {
      int32_t column_before = d->cursor_column;
      line_broken = false;
      // put_cell's write, without its per-call checks of the page.
      if (d->cursor_row >= 1 && d->cursor_row <= d->height && d->cursor_column >= 1 &&
          d->cursor_column <= d->width) {
        uint8_t* cell = d->buffer + 2 * (static_cast<size_t>(d->cursor_row - 1) * d->width +
                                         static_cast<size_t>(d->cursor_column - 1));
        cell[0] = tab ? 32 : c;
        cell[1] = attribute;
      }
      d->cursor_column += 1;
      if (d->cursor_column > d->width) {
        if (line_end || !last) {
          print_newline();
          line_broken = true;
        } else {
          d->cursor_column = static_cast<int16_t>(d->width);
          d->held_newline = 1;
          break;  // on a page whose width is no multiple of 8 a tab would never end here
        }
      }
      // A tab goes on with spaces until the cursor reaches a column 8k + 1.
      if (!tab || column_before % 8 == 0) break;
    }
  }
  if (line_end && !line_broken) print_newline();
}
