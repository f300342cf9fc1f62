// Clearing the destination page, and the function-key line that a clear
// keeps in step.
#include "console/clear.h"

#include <cstdlib>
#include <cstring>

#include "console/image.h"
#include "console/private/console_internal.h"
#include "errors/errors.h"

int32_t key_line_on = 0;
int32_t key_line_forced = 0;

namespace {

// The key_line_on value the refresh last acted on.
int32_t key_line_shown = 0;

void fill_rows(image_record& d, int32_t first_row, int32_t last_row, uint8_t attribute) {
  if (first_row < 1) first_row = 1;
  if (last_row > d.height) last_row = d.height;
  if (last_row < first_row) return;
  size_t row_cells = d.width;
  console_internal::fill_cells(d.buffer + static_cast<size_t>(first_row - 1) * row_cells * 2,
                               static_cast<int64_t>(last_row - first_row + 1) * d.width, 32,
                               attribute);
}

void fill_pixels(image_record& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  if (x2 >= d.width) x2 = d.width - 1;
  if (y2 >= d.height) y2 = d.height - 1;
  if (x2 < x1 || y2 < y1 || d.buffer == nullptr) return;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = d.buffer + (static_cast<size_t>(y) * d.width + x1) * d.bytes_per_pixel;
    int32_t count = x2 - x1 + 1;
    if (d.bytes_per_pixel == 4) {
      for (int32_t x = 0; x < count; ++x) std::memcpy(row + 4 * x, &colour, 4);
    } else {
      std::memset(row, static_cast<int>(colour & 0xFF), static_cast<size_t>(count));
    }
  }
}

// Pixel images are cleared only by facilities this program does not use
// (the printer page); the fill keeps them sound all the same.
void clear_pixels(image_record& d, int32_t method, bool method_given, uint32_t fill) {
  graphics_state& g = d.graphics;
  if (!method_given || method == 0) {
    fill_pixels(d, 0, 0, d.width - 1, d.height - 1, fill);
    if (!method_given) {
      g.cursor_x = static_cast<float>((g.viewport_x1 + g.viewport_x2) / 2);
      g.cursor_y = static_cast<float>((g.viewport_y1 + g.viewport_y2) / 2);
      key_line_forced = 1;
      key_line_refresh();
    }
  } else if (method == 1) {
    fill_pixels(d, g.viewport_x1, g.viewport_y1, g.viewport_x2, g.viewport_y2, fill);
  } else {
    int32_t ch = console_internal::font_cell_height(d.font);
    if (ch == 0) ch = 16;
    fill_pixels(d, 0, (d.print_top - 1) * ch, d.width - 1, d.print_bottom * ch - 1, fill);
  }
}

}  // namespace

void (*before_text_page_clear)(const image_record& page) = nullptr;

void clear_screen(int32_t method, uint32_t colour, int32_t given_mask) {
  if (new_error.load(std::memory_order_relaxed) != 0) return;
  image_record* dp = destination_image;
  if (dp == nullptr || !dp->valid) return;
  image_record& d = *dp;
  if (d.console) {
    // There is no process console in this program: the page is the screen.
    d.cursor_row = 1;
    d.cursor_column = 1;
    return;
  }
  bool colour_given = (given_mask & 2) != 0;
  bool method_given = (given_mask & 1) != 0;
  uint32_t fill = d.background;
  if (colour_given) {
    if (colour > d.colour_mask && d.bytes_per_pixel != 4) {
      raise_error(5);
      return;
    }
    fill = colour;
  }
  if (method_given && (method < 0 || method > 2)) {
    raise_error(5);
    return;
  }
  if (d.text && d.buffer != nullptr && before_text_page_clear != nullptr) before_text_page_clear(d);
  // The line end a print may be holding stays owed across the clear.
  d.cursor_row = d.print_top;
  d.cursor_column = 1;
  d.graphics.draw_angle = 0.0;
  d.graphics.draw_scale = 1.0;
  if (d.buffer == nullptr) return;
  if (!d.text) {
    clear_pixels(d, method, method_given, fill);
    return;
  }
  uint8_t attribute =
      static_cast<uint8_t>(((fill & 7) << 4) | ((d.foreground & 16) << 3) | (d.foreground & 15));
  if (!method_given) {
    fill_rows(d, d.print_top, d.print_bottom, attribute);
    fill_rows(d, d.height, d.height, attribute);
    key_line_forced = 1;
    key_line_refresh();
  } else if (method == 0) {
    fill_rows(d, 1, d.height, attribute);
    key_line_forced = 1;
    key_line_refresh();
  } else if (method == 2) {
    fill_rows(d, d.print_top, d.print_bottom, attribute);
  }
  // Method 1 is the graphics viewport: a text page has none to blank.
}

void key_line_refresh() {
  if (key_line_forced != 0) {
    key_line_forced = 0;
    if (key_line_on == 0) return;
  } else {
    if (key_line_on == key_line_shown) return;
  }
  key_line_shown = key_line_on;
  if (key_line_on == 0) return;

  // The key line is page 0's last row. No key has a text assigned in this
  // program and nothing turns the line on, so it is only blanked here.
  image_record* page = image_slot(page_table_entry(0));
  if (page == nullptr || !page->valid || !page->text || page->buffer == nullptr) return;
  fill_rows(*page, page->height, page->height, text_attribute(page->foreground, page->background));
}
