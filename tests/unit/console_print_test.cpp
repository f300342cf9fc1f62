// Printing: cells, wrapping, the held line end, scrolling and the acting
// control codes, read back from the page as text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "console/image.h"
#include "console/print.h"
#include "errors/errors.h"
#include "screen_fixture.h"
#include "strings/rt_string.h"

namespace {

using print_test = screen_fixture;

// With the default n of 80 the result is a whole screen row, so it can be compared directly with
// what row() returns.
std::string filled(char c, int n = 80) { return std::string(static_cast<size_t>(n), c); }
const std::string blank_row = filled(' ');

// One call of print. The steps of a case run in order on the same page with no reset between them,
// so a line end held by one step is still owed when the next begins.
struct print_step {
  std::string text;
  bool line_end;
};

struct row_expectation {
  int row;
  std::string text;  // the row's first text.size() characters
};

// Rows and columns count from 1, and end_held is compared with the page's held_newline. Rows that
// a case does not list are not checked, so a case has to name each row whose change matters to it.
struct print_case {
  const char* name;
  int row, column;  // cursor before the first step
  std::vector<print_step> steps;
  int end_row, end_column, end_held;
  std::vector<row_expectation> rows;
};

// Every case starts from the start-up screen with each row filled with its
// own letter (row 1 'a', row 24 'x', row 25 'y'), so moved rows show.
const print_case print_cases[] = {
    {"wrap at the bottom right with a line end scrolls once",
     24,
     80,
     {{"X", true}},
     24,
     1,
     0,
     {{1, filled('b')},
      {22, filled('w')},
      {23, filled('x', 79) + "X"},
      {24, blank_row},
      {25, filled('y')}}},
    {"wrap at the bottom right without a line end holds it",
     24,
     80,
     {{"X", false}},
     24,
     80,
     1,
     {{1, filled('a')}, {24, filled('x', 79) + "X"}, {25, filled('y')}}},
    {"held line end: an empty print without a line end keeps it",
     24,
     80,
     {{"X", false}, {"", false}},
     24,
     80,
     1,
     {{1, filled('a')}, {24, filled('x', 79) + "X"}}},
    {"held line end: an empty print with a line end breaks once",
     24,
     80,
     {{"X", false}, {"", true}},
     24,
     1,
     0,
     {{1, filled('b')}, {23, filled('x', 79) + "X"}, {24, blank_row}, {25, filled('y')}}},
    {"held line end: the next text starts on a new row",
     24,
     80,
     {{"X", false}, {"YZ", false}},
     24,
     3,
     0,
     {{23, filled('x', 79) + "X"}, {24, "YZ" + filled(' ', 78)}}},
    {"a full row with a line end breaks once",
     1,
     1,
     {{filled('Q'), true}},
     2,
     1,
     0,
     {{1, filled('Q')}, {2, filled('b')}}},
    {"a full row without a line end holds it",
     1,
     1,
     {{filled('Q'), false}},
     1,
     80,
     1,
     {{1, filled('Q')}, {2, filled('b')}}},
    {"a long text wraps and goes on",
     1,
     75,
     {{"0123456789", false}},
     2,
     5,
     0,
     {{1, filled('a', 74) + "012345"}, {2, "6789" + filled('b', 76)}}},
    {"CR then LF are two line breaks",
     3,
     1,
     {{"A\r\nB", false}},
     5,
     2,
     0,
     {{3, "A"}, {4, "d"}, {5, "B"}}},
    {"a text ending in a line feed with a line end breaks twice",
     1,
     1,
     {{"A\n", true}},
     3,
     1,
     0,
     {{1, "Aa"}, {2, filled('b')}}},
    {"an empty print with a line end", 7, 9, {{"", true}}, 8, 1, 0, {{7, filled('g')}}},
    {"bell and backspace: 7 acts, 8 is a glyph",
     1,
     1,
     {{"a\x07\x08", false}},
     1,
     3,
     0,
     {{1, "a\x08"}}},
    {"tab from column 1", 1, 1, {{"\t*", false}}, 1, 10, 0, {{1, "        *"}}},
    {"tab from column 8", 1, 8, {{"\t*", false}}, 1, 10, 0, {{1, "aaaaaaa *"}}},
    {"tab from column 9", 1, 9, {{"\t*", false}}, 1, 18, 0, {{1, "aaaaaaaa        *"}}},
    {"tab from column 73 fills the row and wraps",
     1,
     73,
     {{"\t*", false}},
     2,
     2,
     0,
     {{1, filled('a', 72) + filled(' ', 8)}, {2, "*b"}}},
    {"tab from column 73 as the last byte holds the line end",
     1,
     73,
     {{"\t", false}},
     1,
     80,
     1,
     {{1, filled('a', 72) + filled(' ', 8)}, {2, filled('b')}}},
    {"tab from column 73 with a line end breaks once",
     1,
     73,
     {{"\t", true}},
     2,
     1,
     0,
     {{2, filled('b')}}},
    {"home goes to the top of the print area", 10, 10, {{"\x0bH", false}}, 1, 2, 0, {{1, "Ha"}}},
    {"form feed clears mid-string and the rest starts at the top",
     12,
     40,
     {{"ab\x0c"
       "cd",
       false}},
     1,
     3,
     0,
     {{1, "cd" + filled(' ', 78)}, {12, blank_row}, {25, blank_row}}},
};

// In the first case X fills cell (24, 80) and the line end scrolls rows 1 to 24 up by one: row 1
// then shows 'b', row 23 the x row ending in X, and row 24 is blank. Row 25 lies outside the print
// area and keeps its 'y'. Without the line end nothing scrolls; the cursor waits at column 80 with
// held_newline set, and the next text or line end makes the break.
TEST_F(print_test, scripted_prints) {
  for (const auto& c : print_cases) {
    SCOPED_TRACE(c.name);
    // Several cases end with a held line end or a scrolled page. Both have to be gone before the
    // next case, or its expected rows and cursor would not hold.
    reset_console_state();
    mark_rows();
    move_cursor(c.row, c.column);
    for (const auto& step : c.steps) print(step.text, step.line_end);
    EXPECT_EQ(page().cursor_row, c.end_row);
    EXPECT_EQ(page().cursor_column, c.end_column);
    EXPECT_EQ(page().held_newline, c.end_held);
    // The comparison covers a prefix, as long as the expected text: "A" checks one character of
    // row 3, while filled('b') checks all 80.
    for (const auto& r : c.rows)
      EXPECT_EQ(row(r.row).substr(0, r.text.size()), r.text) << "row " << r.row;
  }
}

// The table shows the direction of each code: from (5, 10) code 28 goes right to column 11 and 29
// left to column 9, while from (5, 5) code 30 goes up to row 4 and 31 down to row 6. The fields
// top and bottom become the print area.
struct cursor_case {
  int code, top, bottom, row, column, end_row, end_column;
};

// Right from (23, 80) runs on to (24, 1), but (24, 80) is the end of the area and stays. Left from
// (5, 1) goes back to (4, 80), and (1, 1) stays. A cursor outside the area still moves along its
// row, as from (25, 79) to (25, 80), but does not change rows.
TEST_F(print_test, cursor_codes_stay_inside_their_bounds_and_never_draw) {
  const cursor_case cases[] = {
      {28, 1, 24, 24, 80, 24, 80}, {28, 1, 24, 23, 80, 24, 1}, {28, 1, 24, 5, 10, 5, 11},
      {28, 1, 24, 25, 79, 25, 80}, {29, 1, 24, 1, 1, 1, 1},    {29, 1, 24, 5, 1, 4, 80},
      {29, 1, 24, 5, 10, 5, 9},    {29, 5, 10, 1, 1, 1, 1},    {29, 1, 24, 25, 1, 25, 1},
      {30, 1, 24, 1, 5, 1, 5},     {30, 1, 24, 5, 5, 4, 5},    {30, 1, 24, 25, 5, 25, 5},
      {30, 5, 10, 5, 5, 5, 5},     {31, 1, 24, 24, 5, 24, 5},  {31, 1, 24, 5, 5, 6, 5},
      {31, 5, 10, 3, 5, 3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " area " << c.top << "-" << c.bottom
                                    << " at (" << c.row << ", " << c.column << ")");
    reset_console_state();
    mark_rows();
    // The area decides where vertical moves stop: with 5 to 10, code 30 at row 5 stays although
    // row 4 exists, and code 31 at row 3, above the area, stays too.
    page().print_top = static_cast<int16_t>(c.top);
    page().print_bottom = static_cast<int16_t>(c.bottom);
    move_cursor(c.row, c.column);
    print(std::string(1, static_cast<char>(c.code)), false);
    EXPECT_EQ(page().cursor_row, c.end_row);
    EXPECT_EQ(page().cursor_column, c.end_column);
    // All 25 rows are compared at full width, so a stray glyph or an unwanted scroll shows, in row
    // 25 as well. ASSERT_EQ leaves the whole test at the first wrong row, and the remaining cases
    // do not run.
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(row(r), filled(row_mark(r))) << "row " << r;
  }
}

// The pause happens inside print, so timing the call measures it. The steady clock is used because
// a change of the system time cannot move it.
TEST_F(print_test, bell_pauses_a_quarter_second_and_leaves_the_page_alone) {
  mark_rows();
  move_cursor(3, 7);
  auto start = std::chrono::steady_clock::now();
  print("\x07", false);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound sits 5 ms under the 250 ms pause to allow for clock and timer granularity; the
  // upper one leaves 750 ms for a busy machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(245));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(page().cursor_row, 3);
  EXPECT_EQ(page().cursor_column, 7);
  EXPECT_EQ(row(3), filled('c'));
}

// The attribute byte is built from both colours: foreground 30 is 16 + 14, which gives the blink
// bit 0x80 and colour 0x0E, and background 9 & 7 is 1, which gives 0x10. Together they make 0x9E.
TEST_F(print_test, cells_and_new_rows_carry_the_current_colours) {
  page().foreground = 30;  // blink + yellow
  page().background = 9;   // only the low three bits count
  // Printing in the last cell of the area with a line end forces a scroll, so one print yields
  // both a coloured cell, moved up to row 23, and a freshly made row 24.
  move_cursor(24, 80);
  print("Q", true);
  EXPECT_EQ(character_at(23, 80), 'Q');
  EXPECT_EQ(attribute_at(23, 80), 0x9E);
  for (int c = 1; c <= 80; ++c) {
    ASSERT_EQ(character_at(24, c), ' ');
    ASSERT_EQ(attribute_at(24, c), 0x9E);
  }
  // Row 25 is outside the scrolled area, so it keeps the attribute it had before the colours were
  // changed.
  EXPECT_EQ(attribute_at(25, 1), 0x07);
  EXPECT_EQ(text_attribute(7, 0), 0x07);
  EXPECT_EQ(text_attribute(15, 7), 0x7F);
  EXPECT_EQ(text_attribute(16, 0), 0x80);
}

// A text fits when column + length - 1 is at most 80: 7 characters from column 74 end at 80 and
// stay, from 75 they would end at 81 and the cursor goes to row 2. At column 1 even 200 characters
// cause no break, since a new row would give them no more room.
TEST_F(print_test, fit_check_breaks_only_a_text_that_would_run_past_the_row) {
  struct fit_case {
    int column;
    int length;
    bool held;
    int end_row, end_column;
  };
  const fit_case cases[] = {
      {75, 7, false, 2, 1}, {74, 7, false, 1, 74}, {1, 200, false, 1, 1},
      {80, 2, true, 1, 80}, {80, 1, false, 1, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " length " << c.length);
    reset_console_state();
    move_cursor(1, c.column);
    // The flag is set by hand, so no print has to fill the row first. With a line end already held
    // the check must not break as well, or the next text would start one row too low.
    page().held_newline = c.held ? 1 : 0;
    std::string text(static_cast<size_t>(c.length), 'z');
    print_fit_check(string_from_chars(text.data(), c.length));
    EXPECT_EQ(page().cursor_row, c.end_row);
    EXPECT_EQ(page().cursor_column, c.end_column);
  }
}

TEST_F(print_test, control_codes_are_glyphs_while_either_flag_is_set) {
  // One flag is set per round and cleared again after the print, so each is shown to be enough
  // without the other.
  for (int32_t* flag : {&control_codes_as_glyphs, &key_line_drawing}) {
    reset_console_state();
    *flag = 1;
    print(std::string("\x07\t\n\r\x0b\x0c\x1c\x1d\x1e\x1f", 10), false);
    *flag = 0;
    // Eleven characters are compared: the ten codes, one cell each, and the blank behind them.
    // That blank and cursor column 11 show that no code moved the cursor in its own way.
    EXPECT_EQ(row(1).substr(0, 11), std::string("\x07\t\n\r\x0b\x0c\x1c\x1d\x1e\x1f ", 11));
    EXPECT_EQ(page().cursor_column, 11);
  }
}

// A non-zero new_error makes all three entry points return before they touch the page: the row
// stays blank and the cursor stays at (1, 1).
TEST_F(print_test, nothing_happens_while_an_error_is_pending) {
  new_error.store(5);
  print("abc", true);
  print_newline();
  put_cell('Z');
  // new_error is a global, so it is cleared here, or the pending error would carry on into
  // whatever runs next.
  new_error.store(0);
  EXPECT_EQ(row(1), blank_row);
  EXPECT_EQ(page().cursor_row, 1);
  EXPECT_EQ(page().cursor_column, 1);
}

// With top and bottom both 25, the line end has no row to move up. It blanks row 25, so "last"
// disappears, and the cursor returns to column 1 of the same row. Row 24 must keep its 'x' marks.
TEST_F(print_test, a_one_row_print_area_scrolls_nothing_but_its_own_row) {
  mark_rows();
  page().print_top = page().print_bottom = 25;
  move_cursor(25, 1);
  print("last", true);
  EXPECT_EQ(row(24), filled('x'));
  EXPECT_EQ(row(25), blank_row);
  EXPECT_EQ(page().cursor_row, 25);
  EXPECT_EQ(page().cursor_column, 1);
}

TEST_F(print_test, printing_wrapping_and_scrolling_allocate_nothing) {
  if (!allocation_counter_active()) GTEST_SKIP() << "the sanitizer owns the allocator";
  const std::string long_text(200, 'w');
  // The strings are made before the allocation scope opens, because building them may allocate and
  // only the printing is to be counted.
  rt_string* texts[] = {
      string_from_chars(long_text.data(), static_cast<int32_t>(long_text.size())),
      string_from_literal("Zukunftswert\t1234.56\r\n"),
      string_from_literal("a\x1c\x1d\x1e\x1f\x0b\x0c"
                          "b"),
      empty_string,
  };
  allocation_scope scope;
  // round % 2 switches the line end on and off, so each text goes through both ways of finishing a
  // print.
  for (int round = 0; round < 30; ++round)
    for (rt_string* text : texts) {
      print_fit_check(text);
      print_text(text, round % 2);
    }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_GT(page().cursor_row, 1);  // the rounds did print and scroll
}

}  // namespace
