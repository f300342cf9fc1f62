// Making, copying and freeing images, copying pages, the destination and
// source roles, and the print area.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "errors/errors.h"
#include "screen_fixture.h"

namespace {

using image_ops_test = screen_fixture;

// Takes a snapshot of the cells that later printing cannot change. The factor 2 is one character
// and one attribute byte per cell, so it suits text images only; an 80 by 25 page gives 4000
// bytes.
std::vector<uint8_t> cells_of(const image_record& r) {
  return std::vector<uint8_t>(r.buffer, r.buffer + r.width * r.height * 2);
}

TEST_F(image_ops_test, saved_copy_restores_the_page_cells_but_not_its_cursor) {
  // 16 characters and no line end, so the cursor stops at column 17.
  print("Anfangskapital? ", false);
  page().foreground = 14;
  const std::vector<uint8_t> saved = cells_of(page());
  // Names the page by number, the next call by handle; both must copy the same page.
  int32_t first = copy_image(0, 0, 0);
  int32_t second = copy_image(get_destination(), 0, 0);
  // A handle is the negated slot number. 0 and -1 are what a failed copy returns, so a real handle
  // is below -1.
  ASSERT_LT(first, -1);
  ASSERT_LT(second, -1);
  image_record& c = *image_slot(-first);
  EXPECT_NE(c.buffer, page().buffer);
  EXPECT_NE(c.palette, page().palette);
  // The copy owns a buffer and a palette of its own, so freeing it leaves the page's intact.
  EXPECT_EQ(c.ownership, ownership_buffer | ownership_palette);
  EXPECT_EQ(c.cursor_column, 17);
  EXPECT_EQ(c.foreground, 14u);
  EXPECT_EQ(cells_of(c), saved);

  set_destination(second);
  print("into the second copy", true);
  set_destination(0);
  print("1234", false);
  // Makes sure the page really changed; otherwise the comparison after the copy back would prove
  // nothing.
  ASSERT_NE(cells_of(page()), saved);

  copy_page(first, 0);
  EXPECT_EQ(new_error.load(), 0);
  EXPECT_EQ(cells_of(page()), saved);
  // The copy brings back cells only: the cursor stays where "1234" left it, 17 + 4 = 21, and does
  // not return to the saved 17.
  EXPECT_EQ(page().cursor_column, 21);
  EXPECT_EQ(image_slot(-second)->buffer[2 * 16], 'i');  // at the copy's own cursor
  copy_page(0, 0);                                      // onto itself: nothing, and no error
  EXPECT_EQ(new_error.load(), 0);
  free_image(second, 1);
  free_image(first, 1);
  EXPECT_EQ(new_error.load(), 0);
}

TEST_F(image_ops_test, freeing_the_destination_moves_it_to_the_display_page) {
  print("shown", false);
  int32_t copy = copy_image(get_display(), 0, 0);
  set_destination(copy);
  // Both roles point at the copy, so freeing it has to move both; a role left behind would refer
  // to a released image.
  set_source(copy);
  EXPECT_EQ(get_destination(), copy);
  free_image(copy, 1);
  EXPECT_EQ(new_error.load(), 0);
  EXPECT_EQ(get_destination(), get_display());
  EXPECT_EQ(get_source(), get_display());
  EXPECT_EQ(image_slot(-copy)->valid, 0);
  print("!", false);  // at the display page's own cursor
  EXPECT_EQ(row(1).substr(0, 6), "shown!");
}

TEST_F(image_ops_test, free_without_a_handle_frees_the_destination) {
  int32_t made = new_image(10, 2, 0, 1);
  set_destination(made);
  // With mask 0 the handle argument is ignored and the destination is freed. The same 0 passed
  // with mask 1 is a page number and is refused, as the failure table shows.
  free_image(0, 0);
  EXPECT_EQ(new_error.load(), 0);
  EXPECT_EQ(get_destination(), get_display());
  EXPECT_EQ(image_slot(-made)->valid, 0);
}

struct error_case {
  const char* name;
  // A plain function pointer, so the lambdas cannot capture anything; the freed handle reaches
  // them as the argument.
  void (*operation)(int32_t freed_handle);
  int32_t error;
};

// Handles that name no image mostly raise 258, but copy_page raises 5 for them. copy_image returns
// 0 with error 258 and -1 with error 5. INT_MIN is listed because it has no positive counterpart
// in 32 bits, so it cannot be negated into a slot number. Handle -10 is the first constant image,
// 32-bit and 16 pixels wide.
TEST_F(image_ops_test, failure_table) {
  const error_case cases[] = {
      {"new_image width 0", [](int32_t) { EXPECT_EQ(new_image(0, 10, 32, 1), 0); }, 5},
      {"new_image height -1", [](int32_t) { EXPECT_EQ(new_image(10, -1, 0, 0), 0); }, 5},
      {"new_image mode 3", [](int32_t) { EXPECT_EQ(new_image(10, 10, 3, 1), 0); }, 5},
      {"new_image mode 33", [](int32_t) { EXPECT_EQ(new_image(10, 10, 33, 1), 0); }, 5},
      {"copy_image of a freed handle", [](int32_t h) { EXPECT_EQ(copy_image(h, 0, 0), 0); }, 258},
      {"copy_image of handle 0 or -1", [](int32_t) { EXPECT_EQ(copy_image(-1, 0, 0), 0); }, 258},
      {"copy_image to another mode", [](int32_t) { EXPECT_EQ(copy_image(0, 32, 1), -1); }, 5},
      {"copy_image to the hardware mode", [](int32_t) { EXPECT_EQ(copy_image(-10, 33, 1), -1); },
       5},
      {"free_image of a freed handle", [](int32_t h) { free_image(h, 1); }, 258},
      {"free_image of the lowest handle", [](int32_t) { free_image(INT_MIN, 1); }, 258},
      {"free_image of a page number", [](int32_t) { free_image(0, 1); }, 5},
      {"free_image of the page as destination", [](int32_t) { free_image(0, 0); }, 5},
      {"free_image of a page by handle", [](int32_t) { free_image(get_display(), 1); }, 5},
      {"set_destination to a freed handle", [](int32_t h) { set_destination(h); }, 258},
      {"set_source to a freed handle", [](int32_t h) { set_source(h); }, 258},
      {"copy_page from a freed handle", [](int32_t h) { copy_page(h, 0); }, 5},
      {"copy_page onto a freed handle", [](int32_t h) { copy_page(0, h); }, 5},
      {"copy_page between shapes", [](int32_t) { copy_page(-10, 0); }, 5},
      {"set_print_area 10 to 5", [](int32_t) { set_print_area(10, 5, 1); }, 5},
      {"set_print_area 0 to 5", [](int32_t) { set_print_area(0, 5, 1); }, 5},
      {"set_print_area 20 to 26", [](int32_t) { set_print_area(20, 26, 1); }, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_console_state();
    // Made and freed anew in each case, since the reset before it starts the console state over.
    // The handle was valid once and now names a released slot.
    int32_t freed = new_image(80, 25, 0, 1);
    free_image(freed, 1);
    ASSERT_EQ(new_error.load(), 0);
    print("before", false);
    int32_t destination = get_destination(), source = get_source();
    std::string first_row = row(1);
    c.operation(freed);
    EXPECT_EQ(new_error.load(), c.error);
    new_error.store(0);
    // A refused call must leave no trace: roles, cells, cursor and print area are as before.
    // "before" has six characters, hence column 7.
    EXPECT_EQ(get_destination(), destination);
    EXPECT_EQ(get_source(), source);
    EXPECT_EQ(row(1), first_row);
    EXPECT_EQ(page().cursor_column, 7);
    EXPECT_EQ(page().print_top, 1);
    EXPECT_EQ(page().print_bottom, 24);
  }
}

TEST_F(image_ops_test, nothing_happens_while_an_error_is_pending) {
  int32_t count = image_count;
  new_error.store(7);
  EXPECT_EQ(new_image(8, 8, 32, 1), 0);
  EXPECT_EQ(copy_image(0, 0, 0), 0);
  // These arguments would be accepted without the pending error, so the unchanged print area shows
  // that the call stopped early. The first error, 7, must also survive.
  set_print_area(25, 25, 1);
  set_destination(1);
  EXPECT_EQ(new_error.load(), 7);
  new_error.store(0);
  EXPECT_EQ(image_count, count);
  EXPECT_EQ(page().print_bottom, 24);
  EXPECT_EQ(get_destination(), -page_table_entry(0));
  EXPECT_EQ(dpi_awareness_done, 1);
}

TEST_F(image_ops_test, print_area_of_the_last_row_and_of_all_rows) {
  mark_rows();
  page().held_newline = 1;
  set_print_area(25, 25, 1);
  EXPECT_EQ(page().cursor_row, 25);
  EXPECT_EQ(page().cursor_column, 1);
  // Setting the print area drops a held line end, unlike a clear, which keeps it.
  EXPECT_EQ(page().held_newline, 0);
  print("", true);  // the end statement's line end
  // The area is one row high, so a line end scrolls row 25 alone: it turns blank, row 24 keeps its
  // letter and the cursor stays in row 25.
  EXPECT_EQ(row(25), std::string(80, ' '));
  EXPECT_EQ(row(24), std::string(80, 'x'));
  EXPECT_EQ(page().cursor_row, 25);
  print("Press any key to continue", false);
  EXPECT_EQ(row(25).substr(0, 26), "Press any key to continue ");

  // With mask 0 the area becomes all 25 rows, one more than the 24 of the start-up screen.
  set_print_area(0, 0, 0);
  EXPECT_EQ(page().print_top, 1);
  EXPECT_EQ(page().print_bottom, 25);
  EXPECT_EQ(page().cursor_row, 1);
  move_cursor(25, 1);
  print("", true);  // row 25 is now inside the area: the whole page scrolls
  EXPECT_EQ(row(24).substr(0, 5), "Press");
}

TEST_F(image_ops_test, new_image_without_a_mode_takes_the_destination_look) {
  page().foreground = 14;
  page().background = 1;
  // A colour no default table gives for this entry, so finding it in the new image proves that the
  // palette was copied from the destination.
  page().palette[3] = 0xFF123456u;
  page().cursor_column = 40;
  int32_t handle = new_image(20, 5, 0, 0);
  ASSERT_LT(handle, -1);
  image_record& r = *image_slot(-handle);
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.foreground, 14u);
  EXPECT_EQ(r.background, 1u);
  EXPECT_EQ(r.palette[3], 0xFF123456u);
  EXPECT_NE(r.palette, page().palette);
  EXPECT_EQ(r.cursor_column, 1);
  EXPECT_EQ(r.print_bottom, 4);
  EXPECT_EQ(r.buffer[0], ' ');
  // The image takes over the colours for later printing, but its cells still start with attribute
  // 7, not 14 on 1.
  EXPECT_EQ(r.buffer[1], 7);
  // With a mode given, the mode's own defaults.
  image_record& given = *image_slot(-new_image(20, 5, 0, 1));
  EXPECT_EQ(given.foreground, 7u);
  EXPECT_EQ(given.palette[3], 0xFF00AAAAu);
}

TEST_F(image_ops_test, pages_by_number_are_made_on_first_use) {
  set_destination(9);
  EXPECT_EQ(new_error.load(), 0);
  EXPECT_EQ(get_destination(), -page_table_entry(9));
  print("page nine", false);
  set_source(9);
  int32_t copy = copy_image(9, 0, 0);
  EXPECT_EQ(image_slot(-copy)->buffer[0], 'p');
  // The copy of a screen page is an ordinary image and does not inherit the page mark.
  EXPECT_FALSE(image_slot(-copy)->ownership & ownership_screen_page);
  copy_page(9, 0);
  // Making page 9 the destination and copying from it does not change which page is displayed.
  EXPECT_EQ(get_display(), -page_table_entry(0));
  // Character, attribute, character. The literal is split because a hex escape takes in all hex
  // digits that follow: "\x07a" would be the single byte 0x7A.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(conventional_memory + 0xB8000), 3),
            "p\x07"
            "a");
}

}  // namespace
