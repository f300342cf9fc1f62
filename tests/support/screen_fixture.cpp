/*
 * Rebuilds the console's start-up state before each test and lets the test write to the
 * destination image and look at its cells. Callers count rows and columns from 1, while the image
 * buffer is one flat run of two-byte cells. The pending error is cleared after the test too, so it
 * does not carry over.
 */
#include "screen_fixture.h"

#include "console/fonts.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "console/screen_text.h"
#include "errors/errors.h"
#include "strings/rt_string.h"

void reset_console_state() {
  new_error.store(0);
  font_tables_startup();
  image_table_startup();
  string_store_startup();
  conventional_memory_startup();
  low_memory_startup();
  permanent_strings_startup();
  palette_tables_startup();
  glyph_tables_startup();
  screen_set(0, 0, 0, 1);
  initial_screen_untouched = 1;
  constant_images_startup();
  new_error.store(0);
}

void screen_fixture::SetUp() { reset_console_state(); }

void screen_fixture::TearDown() { new_error.store(0); }

image_record& screen_fixture::page() const { return *destination_image; }

void screen_fixture::print(const std::string& text, bool line_end) {
  // Taken before the string is made, so that the release below covers it.
  uint32_t mark = temporary_mark();
  print_text(string_from_chars(text.data(), static_cast<int32_t>(text.size())), line_end ? 1 : 0);
  release_temporaries(mark, 0);
}

std::string screen_fixture::row(int r) const { return screen_rows(page()).at(r - 1); }

uint8_t screen_fixture::character_at(int r, int c) const {
  // A cell is its character, then its attribute: row 2, column 3 of an 80-column page is at 2 *
  // (80 + 2) = 164, its attribute at 165.
  return page().buffer[2 * ((r - 1) * page().width + (c - 1))];
}

uint8_t screen_fixture::attribute_at(int r, int c) const {
  return page().buffer[2 * ((r - 1) * page().width + (c - 1)) + 1];
}

// The letters repeat after 26 rows: rows 1 and 27 both give 'a'.
char screen_fixture::row_mark(int r) { return static_cast<char>('a' + (r - 1) % 26); }

void screen_fixture::mark_rows() {
  image_record& p = page();
  for (int r = 1; r <= p.height; ++r)
    for (int c = 1; c <= p.width; ++c) {
      p.buffer[2 * ((r - 1) * p.width + (c - 1))] = static_cast<uint8_t>(row_mark(r));
      p.buffer[2 * ((r - 1) * p.width + (c - 1)) + 1] = 0x1F;
    }
}

void screen_fixture::move_cursor(int r, int c) {
  page().cursor_row = static_cast<int16_t>(r);
  page().cursor_column = static_cast<int16_t>(c);
}
