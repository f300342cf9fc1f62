// The line mode's halves: the page as a transcript of plain lines, and
// standard input as keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/line_mode.h"

namespace {

constexpr int ctrl = 2;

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

// Standard input as keys: one Enter per line end of any kind, also cut
// between reads and with the decoder's wait run out in between; DEL is
// Backspace; sequences are keys; what waits at the end is decided by force.
TEST(line_input, line_ends_keys_and_utf8_across_reads) {
  auto chr = [](int32_t code, int modifiers = 0) {
    return terminal_input{input_kind::character, code, modifiers, {}};
  };
  struct input_case {
    std::vector<std::string> reads;  // "wait": the wait ran out (force)
    std::vector<terminal_input> keys;
  };
  const input_case cases[] = {
      {{"12,5\n"}, {chr('1'), chr('2'), chr(','), chr('5'), chr(13)}},
      {{"1\r\n2\r3\n\n\r\r\n"},
       {chr('1'), chr(13), chr('2'), chr(13), chr('3'), chr(13), chr(13), chr(13), chr(13)}},
      {{"1\r", "\n2"}, {chr('1'), chr(13), chr('2')}},
      {{"\r", "wait", "\n"}, {chr(13)}},
      {{"\r\x1b", "wait", "\n"}, {chr(13), chr(27), chr(13)}},
      {{"\x7f\t\x08"}, {chr(8), chr(9), chr(8, ctrl)}},
      {{"\xc3", "\xa4\xe2\x82", "\xac"}, {chr(0xE4), chr(0x80)}},
      {{"\xe2\x98\xba"
        "a\xff"
        "b\xc3"
        "c"},
       {chr('a'), chr('b'), chr('c')}},
      {{"1\x1b[3", "~\x1b[6~\x1b[15~2"},
       {chr('1'),
        chr(127),
        {input_kind::special, 105, 0, {}},
        {input_kind::special, 5, 0, {}},
        chr('2')}},
      {{"\x1b[200~1\r\n", "2\x1b[201~\r\n"}, {{input_kind::paste, 0, 0, "1\r\n2"}, chr(13)}},
      {{"1\x1b"}, {chr('1'), chr(27)}},  // an ESC at the very end is Escape
  };
  for (const auto& c : cases) {
    line_input input;
    std::vector<terminal_input> keys;
    for (const auto& r : c.reads) {
      if (r == "wait")
        input.force(keys);
      else
        input.feed(r, keys);
    }
    input.force(keys);
    EXPECT_FALSE(input.waiting());
    EXPECT_EQ(keys, c.keys) << c.reads[0];
  }
}

}  // namespace
