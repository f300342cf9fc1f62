// Minimal placeholder: replaced by the real printing.
#include "console/print.h"
#include "console/image.h"
#include "errors/errors.h"
#include "strings/rt_string.h"
int32_t control_codes_as_glyphs = 0;
int32_t key_line_drawing = 0;
void put_cell(int32_t code) {
  image_record& d = *destination_image;
  int i = (d.cursor_row - 1) * d.width + (d.cursor_column - 1);
  d.buffer[2 * i] = code; d.buffer[2 * i + 1] = text_attribute(d.foreground, d.background);
}
void print_newline() {
  image_record& d = *destination_image;
  d.cursor_column = 1;
  if (++d.cursor_row > d.print_bottom) d.cursor_row = d.print_bottom;
}
void print_fit_check(rt_string*) {}
void print_text(rt_string* text, int32_t line_end) {
  if (new_error) return;
  for (int i = 0; i < text->length; ++i) {
    put_cell(static_cast<uint8_t>(text->chars[i]));
    if (++destination_image->cursor_column > 80) print_newline();
  }
  if (line_end) print_newline();
}
