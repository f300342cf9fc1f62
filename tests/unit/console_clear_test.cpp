// Clearing the destination page: which rows a clear blanks, the blank
// cell's attribute, the cursor, and the refused arguments.
#include <gtest/gtest.h>

#include <string>

#include "console/clear.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "errors/errors.h"
#include "screen_fixture.h"

namespace {

using clear_test = screen_fixture;

// Row 25 has its own flag because it lies outside the print area 5 to 10: a clear without
// arguments blanks both but leaves rows 11 to 24 alone, which one range could not express.
struct clear_case {
  const char* name;
  // Bit 0 of mask says that method was given, bit 1 that colour was given. An argument whose bit
  // is clear is not used.
  int32_t method, mask;
  int first_blank, last_blank;  // rows blanked besides row 25 (0: none)
  bool last_row_blank;
};

TEST_F(clear_test, which_rows_each_method_blanks_with_print_area_5_to_10) {
  const clear_case cases[] = {
      {"no arguments", 0, 0, 5, 10, true},
      {"method 0", 0, 1, 1, 25, true},
      {"method 1", 1, 1, 0, 0, false},
      {"method 2", 2, 1, 5, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_console_state();
    set_print_area(5, 10, 1);
    mark_rows();
    // Away from the top left of the print area, so that finding the cursor at row 5, column 1
    // afterwards proves the clear moved it, even for method 1, which blanks no row.
    move_cursor(8, 33);
    page().held_newline = 1;
    clear_screen(c.method, 0, c.mask);
    EXPECT_EQ(new_error.load(), 0);
    for (int r = 1; r <= 25; ++r) {
      // With no arguments, row 7 falls in the range 5 to 10 and row 25 takes the flag, while row
      // 20 must keep its letter.
      bool blank = (r >= c.first_blank && r <= c.last_blank && c.first_blank != 0) ||
                   (r == 25 && c.last_row_blank);
      std::string expected(80, blank ? ' ' : row_mark(r));
      EXPECT_EQ(row(r), expected) << "row " << r;
      if (blank) {
        // Column 80 is the last cell of the row, so a fill that stops short shows here.
        EXPECT_EQ(attribute_at(r, 80), 0x07) << "row " << r;
      }
    }
    EXPECT_EQ(page().cursor_row, 5);
    EXPECT_EQ(page().cursor_column, 1);
    EXPECT_EQ(page().print_top, 5);
    EXPECT_EQ(page().print_bottom, 10);
    // A held line end stays owed across a clear.
    EXPECT_EQ(page().held_newline, 1);
  }
}

TEST_F(clear_test, start_up_clear_blanks_all_2000_cells) {
  mark_rows();
  move_cursor(24, 80);
  // The default print area, rows 1 to 24, plus row 25 makes 25 * 80 = 2000 cells.
  clear_screen(0, 0, 0);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(character_at(r, c), ' ');
      ASSERT_EQ(attribute_at(r, c), 0x07);
    }
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().cursor_column, 1);
  EXPECT_EQ(page().foreground, 7u);
  EXPECT_EQ(page().print_bottom, 24);
}

// The attribute holds blink in bit 7, background AND 7 in bits 4 to 6 and the low four bits of the
// foreground below. Foreground 30 is 16 + 14, so on background 1 it gives 0x80 + 0x10 + 0x0E =
// 0x9E. A given colour replaces the background for this clear only.
TEST_F(clear_test, blank_cell_takes_blink_and_character_colour_from_foreground) {
  struct attribute_case {
    uint32_t foreground, background, colour;
    int32_t mask;
    uint8_t attribute;
  };
  const attribute_case cases[] = {
      {30, 1, 0, 0, 0x9E},  // blink, background 1, foreground 14
      {7, 0, 12, 2, 0x47},  // a given colour: 12 AND 7 = 4
      {7, 3, 0xFFFF, 2, 0x77},
      {15, 6, 0, 0, 0x6F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.foreground << "/" << c.background << " colour " << c.colour);
    reset_console_state();
    page().foreground = c.foreground;
    page().background = c.background;
    clear_screen(0, c.colour, c.mask);
    EXPECT_EQ(new_error.load(), 0);
    EXPECT_EQ(attribute_at(1, 1), c.attribute);
    EXPECT_EQ(attribute_at(25, 80), c.attribute);
    EXPECT_EQ(page().background, c.background);  // the page's colours are kept
  }
}

TEST_F(clear_test, refused_arguments_raise_5_and_change_nothing) {
  struct refused {
    int32_t method;
    uint32_t colour;
    int32_t mask;
  };
  // Methods run from 0 to 2. 0x10000 is the first colour too large for a text page, since 0xFFFF
  // is accepted above. The last case pairs it with a valid method, so the colour alone must stop
  // the clear.
  const refused cases[] = {{3, 0, 1}, {-1, 0, 1}, {0, 0x10000, 2}, {0, 0x10000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " colour " << c.colour);
    reset_console_state();
    mark_rows();
    move_cursor(7, 7);
    clear_screen(c.method, c.colour, c.mask);
    EXPECT_EQ(new_error.load(), 5);
    EXPECT_EQ(row(1), std::string(80, 'a'));
    EXPECT_EQ(page().cursor_row, 7);
    EXPECT_EQ(page().cursor_column, 7);
  }
}

TEST_F(clear_test, any_colour_is_accepted_on_32_bit_images) {
  int32_t handle = new_image(4, 2, 32, 1);
  set_destination(handle);
  // The same colour would be refused on a text page; the accepted range depends on the
  // destination.
  clear_screen(0, 0xFF123456u, 2);
  EXPECT_EQ(new_error.load(), 0);
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(destination_image->buffer);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], 0xFF123456u) << i;
}

TEST_F(clear_test, pending_error_leaves_the_page_alone) {
  mark_rows();
  // With an error already pending the clear must return before it writes any cell.
  new_error.store(5);
  clear_screen(0, 0, 0);
  new_error.store(0);
  EXPECT_EQ(row(1), std::string(80, 'a'));
}

TEST_F(clear_test, key_line_refresh_consumes_the_forced_flag_and_draws_nothing_while_off) {
  mark_rows();
  key_line_forced = 1;
  // The flag is used up even though the key line is off. The second call runs with the flag at 0,
  // and the marks in row 25 show that neither call drew.
  key_line_refresh();
  EXPECT_EQ(key_line_forced, 0);
  key_line_refresh();
  EXPECT_EQ(row(25), std::string(80, 'y'));
}

}  // namespace
