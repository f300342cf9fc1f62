// The terminal's view of the page: code page 437 to Unicode and ASCII,
// attributes to renditions, and the cell diff, whose output is played into
// a small model terminal and compared with the page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/screen_writer.h"
#include "terminal/terminal_colours.h"

namespace {

TEST(terminal_cp437, whole_table) {
  // Spot checks over every region of the page, then properties of all.
  struct entry {
    uint8_t code;
    char32_t unicode;
  };
  const entry entries[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x84, U'\u00E4'}, {0x8E, U'\u00C4'},
      {0x94, U'\u00F6'}, {0x99, U'\u00D6'}, {0x9A, U'\u00DC'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'}};
  for (const auto& e : entries) EXPECT_EQ(cp437_to_unicode(e.code), e.unicode) << int(e.code);
  std::vector<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t u = cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_GE(u, 0x20u) << code;  // never a control character
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(u, static_cast<char32_t>(code));
    }
    if (code > 0x20) seen.push_back(u);
    char a = cp437_ascii_standin(static_cast<uint8_t>(code));
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(a, code);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a picture used twice";
  std::string utf8, ascii;
  append_cp437_glyph(utf8, 0x84, true);
  append_cp437_glyph(ascii, 0x84, false);
  EXPECT_EQ(utf8, "\xc3\xa4");
  EXPECT_EQ(ascii, "a");
}

TEST(terminal_colours, attributes_to_renditions) {
  struct sgr_case {
    uint8_t attribute;
    colour_mode mode;
    bool blink_enabled;
    const char* sgr;
  };
  const sgr_case cases[] = {
      {0x07, colour_mode::colours_16, true, "\x1b[0;37;40m"},    // light grey on black
      {0x0F, colour_mode::colours_16, true, "\x1b[0;97;40m"},    // white
      {0x1E, colour_mode::colours_16, true, "\x1b[0;93;44m"},    // yellow on blue
      {0x4C, colour_mode::colours_16, true, "\x1b[0;91;41m"},    // light red on red
      {0x36, colour_mode::colours_16, true, "\x1b[0;33;46m"},    // brown on cyan
      {0x89, colour_mode::colours_16, true, "\x1b[0;94;40;5m"},  // blinking light blue
      {0xF1, colour_mode::colours_16, false, "\x1b[0;34;107m"},  // bright background
      {0x0F, colour_mode::colours_8, true, "\x1b[0;1;37;40m"},   // bright as bold
      {0x1A, colour_mode::colours_8, true, "\x1b[0;1;32;44m"},
      {0x87, colour_mode::colours_8, true, "\x1b[0;37;40;5m"},
      {0x07, colour_mode::none, true, "\x1b[0m"},  // plain text
      {0x0F, colour_mode::none, true, "\x1b[0;1m"},
      {0x70, colour_mode::none, true, "\x1b[0;7m"},  // highlighted: reverse
      {0x9F, colour_mode::none, true, "\x1b[0;1;7;5m"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attribute_sgr(c.attribute, c.mode, c.blink_enabled), c.sgr)
        << std::hex << int(c.attribute) << " mode " << int(c.mode);
  // The eight base colours, in the terminal's order.
  const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(terminal_colour_of(i), expected[i]);
}

// A model terminal for exactly what the writer sends: cursor moves, the
// two clears, cursor visibility, renditions and UTF-8 text with a pending
// wrap at the last column.
struct model_terminal {
  int columns, rows;
  std::vector<std::u32string> text;
  std::vector<std::vector<std::string>> rendition;
  int cursor_column = 0, cursor_row = 0;
  bool wrap_pending = false;
  bool cursor_visible = true;
  std::string pen = "\x1b[0m";
  int writes = 0;

  model_terminal(int c, int r) : columns(c), rows(r) { clear(); }
  void clear() {
    text.assign(rows, std::u32string(columns, U'?'));
    rendition.assign(rows, std::vector<std::string>(columns, "unset"));
  }
  void play(const std::string& bytes) {
    if (!bytes.empty()) ++writes;
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        std::string params = bytes.substr(i + 2, j - i - 2);
        char final_byte = bytes[j];
        if (final_byte == 'H') {
          int r = 1, c = 1;
          if (!params.empty()) sscanf(params.c_str(), "%d;%d", &r, &c);
          cursor_row = r - 1;
          cursor_column = c - 1;
          wrap_pending = false;
        } else if (final_byte == 'J') {
          ASSERT_EQ(params, "2");
          clear();
        } else if (final_byte == 'K') {
          for (int c = cursor_column; c < columns; ++c) text[cursor_row][c] = U' ';
        } else if (final_byte == 'm') {
          pen = bytes.substr(i, j - i + 1);
        } else if (params == "?25" && (final_byte == 'h' || final_byte == 'l')) {
          cursor_visible = final_byte == 'h';
        } else {
          ADD_FAILURE() << "unexpected sequence " << bytes.substr(i, j - i + 1);
        }
        i = j + 1;
        continue;
      }
      char32_t u = b;
      int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      if (length > 1) u = b & (0x3F >> (length - 1));
      for (int k = 1; k < length; ++k) u = (u << 6) | (bytes[i + k] & 0x3F);
      i += length;
      if (wrap_pending) {
        cursor_column = 0;
        ASSERT_LT(++cursor_row, rows) << "the writer made the terminal scroll";
        wrap_pending = false;
      }
      text[cursor_row][cursor_column] = u;
      rendition[cursor_row][cursor_column] = pen;
      if (cursor_column + 1 == columns)
        wrap_pending = true;
      else
        ++cursor_column;
    }
  }
};

struct test_page {
  std::vector<uint8_t> cells;
  // A cleared page: blanks in light grey on black.
  test_page() {
    for (int i = 0; i < 80 * 25; ++i) {
      cells.push_back(' ');
      cells.push_back(0x07);
    }
  }
  page_view view() {
    page_view v;
    v.columns = 80;
    v.rows = 25;
    v.cells = cells.data();
    return v;
  }
  void set(int column, int row, uint8_t character, uint8_t attribute) {
    cells[(row * 80 + column) * 2] = character;
    cells[(row * 80 + column) * 2 + 1] = attribute;
  }
};

void expect_terminal_shows(const model_terminal& t, const test_page& p, const page_view& v,
                           terminal_look look) {
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      uint8_t c = p.cells[(row * 80 + column) * 2], a = p.cells[(row * 80 + column) * 2 + 1];
      char32_t expected = look.utf8 ? cp437_to_unicode(c) : cp437_ascii_standin(c);
      ASSERT_EQ(t.text[row][column], expected) << "row " << row << " column " << column;
      ASSERT_EQ(t.rendition[row][column], attribute_sgr(a, look.colours, v.blink_enabled))
          << "row " << row << " column " << column;
    }
  EXPECT_FALSE(t.wrap_pending);
  EXPECT_EQ(t.cursor_column, v.cursor_column);
  EXPECT_EQ(t.cursor_row, v.cursor_row);
  EXPECT_EQ(t.cursor_visible, v.cursor_visible);
}

TEST(terminal_screen_writer, random_pages_end_equal_to_the_page) {
  std::mt19937 random(2027);
  for (terminal_look look :
       {terminal_look{colour_mode::colours_16, true}, terminal_look{colour_mode::colours_8, false},
        terminal_look{colour_mode::none, true}}) {
    screen_writer writer(look);
    model_terminal terminal(80, 25);
    test_page page;
    for (int round = 0; round < 200; ++round) {
      // A few changed cells, a changed row, or a whole new page.
      int kind = random() % 10;
      int count = kind == 0 ? 2000 : kind < 3 ? 80 : 1 + random() % 5;
      for (int i = 0; i < count; ++i)
        page.set(random() % 80, random() % 25, random() % 256,
                 random() % 4 == 0 ? random() % 256 : 0x07);
      page_view v = page.view();
      v.cursor_column = random() % 80;
      v.cursor_row = random() % 25;
      v.cursor_visible = random() % 3 != 0;
      terminal.play(writer.update(v));
      expect_terminal_shows(terminal, page, v, look);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(terminal_screen_writer, sends_only_what_changed) {
  screen_writer writer;
  model_terminal terminal(80, 25);
  test_page page;
  page_view v = page.view();
  v.cursor_column = 16;
  v.cursor_row = 1;
  v.cursor_visible = true;
  terminal.play(writer.update(v));
  EXPECT_EQ(writer.update(v), "") << "nothing changed, nothing sent";

  // A typed digit at the cursor: the terminal's cursor is there already
  // with the right pen, and the glyph moves it on as the page's moved.
  page.set(16, 1, '5', 0x07);
  v.cursor_column = 17;
  std::string digit = writer.update(v);
  EXPECT_EQ(digit, "5");

  // Two changed runs on one row: the cells between them are not sent.
  page.set(3, 4, 'a', 0x07);
  page.set(4, 4, 'b', 0x07);
  page.set(40, 4, 'c', 0x1E);
  std::string runs = writer.update(v);
  EXPECT_EQ(runs, "\x1b[5;4Hab\x1b[5;41H\x1b[0;93;44mc\x1b[2;18H");
  terminal.play(digit);
  terminal.play(runs);
  expect_terminal_shows(terminal, page, v, {});

  // A one-cell gap in the same colours is sent again rather than skipped.
  page.set(10, 6, 'x', 0x07);
  page.set(12, 6, 'y', 0x07);
  EXPECT_EQ(writer.update(v), "\x1b[7;11H\x1b[0;37;40mx y\x1b[2;18H");

  // Only the cursor moves, then only its visibility changes.
  v.cursor_column = 0;
  EXPECT_EQ(writer.update(v), "\x1b[2H");
  v.cursor_visible = false;
  EXPECT_EQ(writer.update(v), "\x1b[?25l");
  EXPECT_EQ(writer.update(v), "");
}

TEST(terminal_screen_writer, redraws_all_after_invalidate_and_resize) {
  screen_writer writer;
  test_page page;
  page.set(10, 10, 'x', 0x07);
  page_view v = page.view();
  model_terminal first(80, 25);
  first.play(writer.update(v));
  writer.invalidate();  // Ctrl+L, or the terminal said it lost its contents
  model_terminal second(80, 25);
  second.play(writer.update(v));
  expect_terminal_shows(second, page, v, {});
  writer.resize(100, 30);
  model_terminal bigger(100, 30);
  bigger.play(writer.update(v));
  EXPECT_EQ(bigger.text[10][10], U'x');
  EXPECT_EQ(bigger.text[29][99], U'?') << "cleared by the terminal, not drawn";
  // The way out puts the cursor below the page's rows, not the terminal's.
  EXPECT_EQ(writer.rows_shown(), 25);
}

TEST(terminal_screen_writer, a_small_terminal_shows_the_part_around_the_cursor) {
  screen_writer writer;
  writer.resize(60, 20);
  model_terminal terminal(60, 20);
  test_page page;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) page.set(c, r, 'A' + (r + c) % 26, 0x07);
  page_view v = page.view();
  v.cursor_column = 70;
  v.cursor_row = 23;
  v.cursor_visible = true;
  terminal.play(writer.update(v));
  // 19 rows of the page and the notice; the cursor cell is on screen.
  int origin_column = 80 - 60, origin_row = 25 - 19;
  for (int r = 0; r < 19; ++r)
    for (int c = 0; c < 60; ++c)
      ASSERT_EQ(terminal.text[r][c], U'A' + (r + origin_row + c + origin_column) % 26);
  std::u32string notice(
      screen_writer::too_small_notice,
      screen_writer::too_small_notice + std::string(screen_writer::too_small_notice).size());
  EXPECT_EQ(terminal.text[19].substr(0, notice.size()), notice);
  EXPECT_EQ(terminal.cursor_column, 70 - origin_column);
  EXPECT_EQ(terminal.cursor_row, 23 - origin_row);
  EXPECT_EQ(writer.rows_shown(), 20) << "the notice line is below the page's rows";
  // Back to the whole page once the terminal is large enough again.
  writer.resize(80, 25);
  model_terminal whole(80, 25);
  whole.play(writer.update(v));
  expect_terminal_shows(whole, page, v, {});
  EXPECT_EQ(writer.rows_shown(), 25);
}

}  // namespace
