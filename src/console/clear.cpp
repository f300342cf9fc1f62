// Minimal placeholder: replaced by the real clear.
#include "console/clear.h"
#include "console/image.h"
#include "errors/errors.h"
int32_t key_line_on = 0;
int32_t key_line_forced = 0;
void clear_screen(int32_t, uint32_t, int32_t) {
  if (new_error) return;
  image_record& d = *destination_image;
  for (int i = 0; i < d.width * d.height; ++i) { d.buffer[2 * i] = 32; d.buffer[2 * i + 1] = 7; }
  d.cursor_row = d.print_top; d.cursor_column = 1;
}
void key_line_refresh() {}
