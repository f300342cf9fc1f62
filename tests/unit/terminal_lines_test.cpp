// The line mode's halves: the page as a transcript of plain lines, and
// standard input as keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/line_mode.h"

namespace {

// A page the tests print into as the program would.
struct page {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
  int row = 0, column = 0;
  void print(const std::string& text) {
    for (char c : text) {
      cells[(row * 80 + column) * 2] = static_cast<uint8_t>(c);
      cells[(row * 80 + column) * 2 + 1] = 0x07;
      ++column;
    }
  }
  void newline() {
    ++row;
    column = 0;
  }
  void clear() {
    std::fill(cells.begin(), cells.end(), 0);
    row = column = 0;
  }
  page_view view() const {
    page_view v;
    v.columns = 80;
    v.rows = 25;
    v.cells = cells.data();
    v.cursor_column = column;
    v.cursor_row = row;
    return v;
  }
};

TEST(line_transcript, rows_once_passed_and_prompts_while_waiting) {
  page p;
  line_transcript t(false);
  std::string out;
  p.print("Zukunftswert einer Kapitalanlage");
  p.newline();
  p.newline();
  p.print("Anfangskapital? ");
  out += t.update(p.view(), false);
  EXPECT_EQ(out, "Zukunftswert einer Kapitalanlage\n") << "the prompt waits for the wait";
  out += t.update(p.view(), true);
  EXPECT_EQ(out, "Zukunftswert einer Kapitalanlage\n\nAnfangskapital? ");
  EXPECT_EQ(t.update(p.view(), true), "") << "printed once";
  p.print("1000");  // the field's echo
  p.newline();
  p.print("Nominalzinsfuss? ");
  out += t.update(p.view(), true);
  EXPECT_EQ(out, "Zukunftswert einer Kapitalanlage\n\nAnfangskapital? 1000\nNominalzinsfuss? ");
  // Keys already typed: the program never waits on this row, and the screen
  // is cleared and the bottom row prompted. Blank rows come out as one.
  p.print("5");
  p.newline();
  out += t.update(p.view(), false);
  p.row = 24;
  p.column = 0;
  p.print("Press any key to continue");
  out += t.update(p.view(), true);
  out += t.finish();
  EXPECT_EQ(out,
            "Zukunftswert einer Kapitalanlage\n\nAnfangskapital? 1000\nNominalzinsfuss? 5\n\n"
            "Press any key to continue\n");
}

TEST(line_transcript, a_cleared_screen_prints_nothing_but_what_was_passed) {
  page p;
  line_transcript t(false);
  p.print("noch einmal? (J=1 N=0)? ");
  std::string out = t.update(p.view(), true);
  p.print("1");
  out += t.update(p.view(), true);  // seen with the answer, before Enter
  p.newline();
  p.clear();  // Enter, then the screen cleared before the next look
  p.print("Zukunftswert einer Kapitalanlage");
  p.newline();
  out += t.update(p.view(), false);
  EXPECT_EQ(out, "noch einmal? (J=1 N=0)? 1\nZukunftswert einer Kapitalanlage\n");
  p.clear();
  EXPECT_EQ(t.update(p.view(), false), "");
  EXPECT_EQ(t.finish(), "");
}

TEST(line_transcript, a_terminal_that_echoes_shows_the_field_itself) {
  page p;
  line_transcript t(true);
  p.print("Anfangskapital? ");
  std::string out = t.update(p.view(), true);
  p.print("1");
  out += t.update(p.view(), true);  // waiting for the next key
  p.print("000");
  p.newline();
  p.print("Zukunftswert 1");
  p.newline();
  out += t.update(p.view(), false);
  EXPECT_EQ(out, "Anfangskapital? Zukunftswert 1\n");
}

TEST(line_transcript, code_page_437_as_utf8_and_blanks_cut) {
  page p;
  line_transcript t(false);
  p.print("\x84\xC9\xCD  ");
  p.newline();
  EXPECT_EQ(t.update(p.view(), false), "\xC3\xA4\xE2\x95\x94\xE2\x95\x90\n");
}

TEST(line_input, characters_line_ends_and_utf8_across_reads) {
  struct input_case {
    std::vector<std::string> reads;
    std::vector<int32_t> keys;
  };
  const input_case cases[] = {
      {{"12,5\n"}, {'1', '2', ',', '5', 13}},
      {{"1\r\n2\r3\n\n"}, {'1', 13, '2', 13, '3', 13, 13}},
      {{"1\r", "\n2"}, {'1', 13, '2'}},
      {{"\x7f\t"}, {8, 9}},
      {{"\xc3", "\xa4\xe2\x82", "\xac"}, {0xE4, 0x80}},
      {{"\xe2\x98\xba"
        "a\xff"
        "b\xc3"
        "c"},
       {'a', 'b', 'c'}},
  };
  for (const auto& c : cases) {
    line_input input;
    std::vector<int32_t> keys;
    for (const auto& r : c.reads) input.feed(r, keys);
    EXPECT_EQ(keys, c.keys) << c.reads[0];
  }
}

}  // namespace
