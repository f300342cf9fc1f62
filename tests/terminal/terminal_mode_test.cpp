// The real program in --terminal mode on a pseudo-terminal, read through
// libvterm: rounds typed and pasted, the cursor at the input point, the
// screen after a resize, the message box, and the terminal given back on
// every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

const std::string program = ZW_PROGRAM_PATH;
const std::vector<std::string> xterm = {"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR="};

std::string describe_cursor(const pty_session& s) {
  return "cursor " + std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col) +
         (s.cursor_visible() ? " shown" : " hidden") + "\n" + s.screen();
}

// Types one field character by character; after each the character shows
// and the cursor stands right after it, shown.
void type_field(pty_session& s, int row, int column, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.send(std::string(1, text[i]));
    int expected_column = column + static_cast<int>(i) + 1;
    ASSERT_TRUE(s.wait_for([&] {
      return s.cursor().row == row && s.cursor().col == expected_column && s.cursor_visible() &&
             s.cell(row, expected_column - 1).chars[0] == static_cast<uint32_t>(text[i]);
    })) << "after "
        << text.substr(0, i + 1) << "\n"
        << describe_cursor(s);
  }
}

// Where the text first shows on the screen; row -1 when nowhere.
VTermPos find_text(const pty_session& s, const std::string& text) {
  for (int r = 0; r < 25; ++r) {
    std::string row = s.row(r);
    size_t at = row.find(text);
    if (at == std::string::npos) continue;
    int column = 0;  // cells before it: UTF-8 bytes that start a character
    for (size_t i = 0; i < at; ++i) column += (static_cast<uint8_t>(row[i]) & 0xC0) != 0x80;
    return VTermPos{r, column};
  }
  return VTermPos{-1, -1};
}

void expect_terminal_given_back(pty_session& s) {
  EXPECT_TRUE(same_modes(s.modes(), s.modes_before())) << "termios not restored";
  EXPECT_FALSE(s.non_blocking()) << "O_NONBLOCK left on the shell's terminal";
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alternate_screen());
}

TEST(terminal_mode, a_round_with_the_cursor_at_the_input_point) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  EXPECT_EQ(s.row(0), "Zukunftswert einer Kapitalanlage");
  ASSERT_TRUE(s.wait_for([&] { return s.cursor().col == 16 && s.cursor_visible(); }))
      << describe_cursor(s);
  EXPECT_TRUE(s.alternate_screen());
  type_field(s, 2, 16, "1000");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(3, "Nominalzinsfuss?")) << s.screen();
  type_field(s, 3, 17, "5");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(4, "Abrechnungsperiode?")) << s.screen();
  type_field(s, 4, 20, "1");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(5, "Anzahl der Jahre?")) << s.screen();
  type_field(s, 5, 18, "10,6");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 1669.12")) << s.screen();
  // The page's light grey on black, as the terminal's colours 7 and 0.
  VTermScreenCell c = s.cell(6, 0);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg));
  EXPECT_EQ(c.fg.indexed.idx, 7);
  EXPECT_EQ(c.bg.indexed.idx, 0);
  s.send("0");  // the key wait takes it, and it is the answer's first character
  ASSERT_TRUE(s.wait_for_text(8, "noch einmal? (J=1 N=0)? 0")) << s.screen();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(24, "Press any key to continue")) << s.screen();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
  EXPECT_EQ(s.error_output(), "");
}

// The terminal brackets the paste only when the program asked for it;
// pasted, "\r\n" is one line end, where typed it would be two Enters.
TEST(terminal_mode, a_bracketed_paste_types_a_whole_round) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  s.paste("1000\r\n5\r\n1\r\n10,6\r\n");
  ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 1669.12")) << s.screen();
  EXPECT_EQ(s.row(3), "Nominalzinsfuss? 5");
  s.send("\x03");  // Ctrl+C: Break
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

// Escape stops a paste that is typing, as in the window, and is not typed.
TEST(terminal_mode, escape_stops_a_paste) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  s.paste("1" + std::string(1000, 'x') + "2\r");
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital? 1")) << s.screen();
  s.send(std::string("\x1b\0", 2));  // a bare Escape, not waiting for what follows
  s.paste("9");
  EXPECT_TRUE(s.wait_for_text(2, "Anfangskapital? 19")) << s.screen();
  EXPECT_EQ(s.row(3), "");
  s.send("\r5\r1\r10,6\r");
  ASSERT_TRUE(s.wait_for([&] { return s.row(6).rfind("Zukunftswert ", 0) == 0; })) << s.screen();
  // At the key wait, in one read: Pause, a paste stopped by Escape, and a
  // 7. The key after the Pause resumes and does nothing else: that is the
  // 7 when the Escape is not typed, and the 7 is then not the answer's
  // first character.
  s.send("\x1b[57362u\x1b[200~" + std::string(20, 'x') + "\x1b[201~" + std::string("\x1b\0", 2) +
         "7");
  ASSERT_TRUE(s.wait_for_text(8, "noch einmal? (J=1 N=0)?")) << s.screen();
  s.send("1");
  EXPECT_TRUE(s.wait_for_text(8, "noch einmal? (J=1 N=0)? 1")) << s.screen();
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Alt+] (ESC ]), or a string or a paste left open, does not lock the keys:
// the string is dropped once no byte came for the ESC wait, the paste is
// typed once none came for the paste wait, and Ctrl+C ends either at once.
TEST(terminal_mode, open_strings_and_pastes_do_not_lock_the_keys) {
  {
    pty_session s({program, "--terminal"}, xterm);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    s.send("\x1b]0;title");
    // A key right behind the string can be taken as part of it; one sent
    // after the wait is typed.
    bool typed = false;
    for (int i = 0; i < 40 && !typed; ++i) {
      s.send("1");
      typed = s.wait_for([&] { return s.row(2).rfind("Anfangskapital? 1", 0) == 0; }, 250);
    }
    EXPECT_TRUE(typed) << s.screen();
    s.send("\x1bP1$r\x03");
    EXPECT_EQ(s.wait_exit(), 0);
  }
  {
    pty_session s({program, "--terminal"}, xterm);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    s.send("\x1b[200~1000");  // its end never comes
    EXPECT_TRUE(s.wait_for_text(2, "Anfangskapital? 1000")) << s.screen();
    s.send("\x1b[200~5\x03");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(terminal_mode, resize_shows_the_part_around_the_cursor_and_back) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  type_field(s, 2, 16, "12");
  s.resize(20, 60);
  ASSERT_TRUE(s.wait_for([&] { return s.row(19) == "Terminal too small: 80 x 25 needed"; }))
      << s.screen();
  // The page's top left fits: rows and cursor where they were.
  EXPECT_EQ(s.row(2), "Anfangskapital? 12");
  EXPECT_EQ(s.cursor().row, 2);
  EXPECT_EQ(s.cursor().col, 18);
  type_field(s, 2, 18, "3");
  s.resize(25, 80);
  ASSERT_TRUE(s.wait_for([&] { return s.row(19).empty() && s.row(2) == "Anfangskapital? 123"; }))
      << s.screen();
  EXPECT_EQ(s.row(0), "Zukunftswert einer Kapitalanlage");
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

TEST(terminal_mode, the_error_box_in_the_terminal_answered_yes_and_no) {
  // Y; N; Tab to No and Enter; Ctrl+C, which ends the program as SIGINT
  // does, box or not.
  for (const std::string answer : {"y", "n", "\t\r", "\x03"}) {
    pty_session s({program, "--terminal"}, xterm);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    s.send("1000\r-300\r1\r0,6\r");
    auto shows = [&](const std::string& text) {
      for (int r = 0; r < 25; ++r)
        if (s.row(r).find(text) != std::string::npos) return true;
      return false;
    };
    ASSERT_TRUE(s.wait_for([&] {
      return shows("Unhandled Error #5 - zukunftswert") && shows("Line: 18 (in main module)") &&
             shows("Illegal function call") && shows("Continue?") && shows("[ Yes ]") &&
             shows("[ No ]");
    })) << s.screen();
    // The focused button in white on blue (bright white is colour 15), the
    // cursor on its letter.
    int button_row = -1, button_column = -1;
    for (int r = 0; r < 25 && button_row < 0; ++r)
      for (int c = 0; c + 2 < 80 && button_row < 0; ++c)
        if (s.cell(r, c).chars[0] == 'Y' && s.cell(r, c + 1).chars[0] == 'e' &&
            s.cell(r, c + 2).chars[0] == 's') {
          button_row = r;
          button_column = c;
        }
    ASSERT_GE(button_row, 0) << s.screen();
    VTermScreenCell yes = s.cell(button_row, button_column);
    EXPECT_EQ(yes.fg.indexed.idx, 15);
    EXPECT_EQ(yes.bg.indexed.idx, 4);
    EXPECT_EQ(s.cursor().row, button_row);
    EXPECT_EQ(s.cursor().col, button_column);
    s.send("x5");  // the page takes no keys while the box is open ...
    s.send(answer);
    if (answer == "y") {
      // ... and the page is whole again after the answer.
      ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 0")) << s.screen();
      EXPECT_FALSE(shows("Illegal function call")) << s.screen();
      // The question takes the next key as its first: nothing typed under
      // the box came before it.
      s.send("0");
      EXPECT_TRUE(s.wait_for_text(8, "noch einmal? (J=1 N=0)? 0")) << s.screen();
      s.send("\x03");
    }
    EXPECT_EQ(s.wait_exit(), 0) << answer;
    expect_terminal_given_back(s);
  }
}

// Each way out gives the terminal back: the modes as they were, the
// cursor shown, the main screen.
TEST(terminal_mode, every_way_out_gives_the_terminal_back) {
  struct way_out {
    const char* name;
    const char* keys;  // typed, or nullptr: the signal is sent
    int signal;
    int status;     // expected exit status (128 + n: died of signal n)
    bool says_why;  // one line on standard error
  };
  const way_out ways[] = {
      {"Ctrl+C", "\x03", 0, 0, false},
      {"Alt+F4", "\x1b[1;3S", 0, 0, false},
      {"SIGINT", nullptr, SIGINT, 0, false},
      {"SIGTERM", nullptr, SIGTERM, 0, false},
      {"SIGHUP", nullptr, SIGHUP, 1, true},
      {"SIGSEGV", nullptr, SIGSEGV, 128 + SIGSEGV, false},
      // Signals the program has no use for end it as they would have, the
      // terminal given back first.
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT, false},
      {"SIGUSR1", nullptr, SIGUSR1, 128 + SIGUSR1, false},
      {"SIGALRM", nullptr, SIGALRM, 128 + SIGALRM, false},
  };
  for (const way_out& w : ways) {
    pty_session s({program, "--terminal"}, xterm);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << w.name << "\n" << s.screen();
    if (w.keys != nullptr)
      s.send(w.keys);
    else
      s.signal(w.signal);
    EXPECT_EQ(s.wait_exit(), w.status) << w.name;
    EXPECT_TRUE(same_modes(s.modes(), s.modes_before())) << w.name;
    EXPECT_FALSE(s.non_blocking()) << w.name;
    EXPECT_TRUE(s.cursor_visible()) << w.name;
    EXPECT_FALSE(s.alternate_screen()) << w.name;
    // Bracketed paste off again: the shell would get the markers.
    EXPECT_GT(s.output().rfind("\x1b[?2004l"), s.output().rfind("\x1b[?2004h")) << w.name;
    std::string err = s.error_output();
    if (w.says_why) {
      EXPECT_EQ(err, "zukunftswert: the terminal went away\n") << w.name;
    } else if (w.status < 128) {
      EXPECT_EQ(err, "") << w.name;
    }
  }
}

// Suspended from outside or by Ctrl+Z (a key in raw mode), the program
// gives the terminal back while it is stopped and takes it again, drawn
// anew, when it continues.
TEST(terminal_mode, suspend_and_continue) {
  for (bool by_key : {false, true}) {
    pty_session s({program, "--terminal"}, xterm);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    type_field(s, 2, 16, "42");
    if (by_key)
      s.send("\x1a");
    else
      s.signal(SIGTSTP);
    ASSERT_TRUE(s.wait_for([&] { return same_modes(s.modes(), s.modes_before()); }))
        << "termios not given back while stopped, by key " << by_key;
    ASSERT_TRUE(s.wait_for([&] { return !s.alternate_screen() && s.cursor_visible(); }));
    ASSERT_TRUE(s.wait_for([&] { return s.stopped(); })) << "by key " << by_key;
    s.signal(SIGCONT);
    ASSERT_TRUE(s.wait_for([&] {
      return s.alternate_screen() && s.row(2) == "Anfangskapital? 42" && s.cursor().col == 18;
    })) << s.screen();
    EXPECT_FALSE(same_modes(s.modes(), s.modes_before())) << "raw again";
    type_field(s, 2, 18, "7");
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(), 0);
    expect_terminal_given_back(s);
  }
}

// The terminal stops reading, and Ctrl+L draws the whole screen anew each
// time until its buffer takes no more.
bool stop_reading_until_full(pty_session& s) {
  s.set_reading(false);
  return s.wait_for([&] {
    if (s.output_full()) return true;
    s.send("\x0c");
    return false;
  });
}

// A terminal that stops reading holds nothing up: with its buffer full,
// each signal still acts at once and the terminal is given back.
TEST(terminal_mode, a_terminal_that_stops_reading_still_takes_signals) {
  struct stuck_case {
    int signal;
    int status;               // -1: the program stops
    bool errors_to_terminal;  // the line SIGHUP writes goes to the stuck terminal
  };
  const stuck_case cases[] = {{SIGTERM, 0, false},  {SIGINT, 0, false},
                              {SIGHUP, 1, false},   {SIGHUP, 1, true},
                              {SIGTSTP, -1, false}, {SIGQUIT, 128 + SIGQUIT, false}};
  for (const stuck_case& c : cases) {
    pty_options options;
    options.errors_to_terminal = c.errors_to_terminal;
    pty_session s({program, "--terminal"}, xterm, options);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    ASSERT_TRUE(stop_reading_until_full(s)) << "the output never filled the terminal";
    if (c.errors_to_terminal) s.fill_output();
    s.signal(c.signal);
    if (c.status < 0) {
      EXPECT_TRUE(s.wait_for([&] { return s.stopped(); }, 3000)) << "not stopped";
      EXPECT_TRUE(same_modes(s.modes(), s.modes_before())) << "termios not given back";
      EXPECT_FALSE(s.non_blocking());
      s.signal(SIGCONT);
      ASSERT_TRUE(s.wait_for([&] { return !same_modes(s.modes(), s.modes_before()); }, 3000));
      s.signal(SIGTERM);
      EXPECT_EQ(s.wait_exit(3000), 0) << "SIGTERM after SIGCONT";
    } else {
      EXPECT_EQ(s.wait_exit(3000), c.status) << "signal " << c.signal;
    }
    EXPECT_TRUE(same_modes(s.modes(), s.modes_before())) << "signal " << c.signal;
    EXPECT_FALSE(s.non_blocking()) << "signal " << c.signal;
  }
}

// Output the terminal does not take is held only up to a bound: past it,
// it is given up (CAN ends a sequence cut short) and, once the terminal
// reads again, the screen is drawn anew, changes made meanwhile included.
TEST(terminal_mode, a_terminal_that_reads_again_gets_the_whole_page) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  ASSERT_TRUE(stop_reading_until_full(s)) << "the output never filled the terminal";
  s.send("12");
  // A redraw request at each turn of the session's reading rhythm: far
  // more frames than the bound holds.
  int sent = 0;
  s.wait_for([&] {
    s.send("\x0c");
    return ++sent == 150;
  });
  EXPECT_LT(s.peak_memory_kib(), 64 * 1024) << "KiB resident at most";
  s.set_reading(true);
  EXPECT_TRUE(s.wait_for([&] {
    return s.row(2) == "Anfangskapital? 12" && s.cursor().row == 2 && s.cursor().col == 18 &&
           s.row(0) == "Zukunftswert einer Kapitalanlage";
  })) << describe_cursor(s);
  EXPECT_NE(s.output().find('\x18'), std::string::npos) << "nothing was given up";
  type_field(s, 2, 18, "3");
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

// However large the terminal says it is, the program keeps only the page:
// it draws at once, stays small and takes its keys and signals.
TEST(terminal_mode, an_absurd_terminal_size_draws_the_page) {
  for (bool by_key : {true, false}) {
    pty_options options;
    options.told_rows = options.told_columns = 65535;
    pty_session s({program, "--terminal"}, xterm, options);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?", 5000)) << s.screen();
    EXPECT_EQ(s.row(0), "Zukunftswert einer Kapitalanlage");
    type_field(s, 2, 16, "12");
    long peak = s.peak_memory_kib();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "KiB resident at most";
    if (by_key)
      s.send("\x03");
    else
      s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(3000), 0) << "by key " << by_key;
    expect_terminal_given_back(s);
  }
}

// On a terminal without an alternate screen the page stays, and every way
// out leaves the cursor below it, where the shell's prompt belongs.
TEST(terminal_mode, without_an_alternate_screen_the_cursor_ends_below_the_page) {
  struct way_out {
    const char* name;
    const char* typed;  // after the first field
    int signal;         // 0: none
    int status;
  };
  const way_out ways[] = {
      {"Ctrl+C", "\x03", 0, 0},
      {"SIGTERM", "", SIGTERM, 0},
      {"SIGHUP", "", SIGHUP, 1},
      {"SIGQUIT", "", SIGQUIT, 128 + SIGQUIT},
  };
  for (const way_out& w : ways) {
    pty_options options;
    options.alternate_screen = false;
    pty_session s({program, "--terminal"}, xterm, options);
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
    s.send("1000\r");
    ASSERT_TRUE(s.wait_for_text(3, "Nominalzinsfuss?")) << s.screen();
    s.send(w.typed);
    if (w.signal != 0) s.signal(w.signal);
    EXPECT_EQ(s.wait_exit(), w.status) << w.name;
    int last_used = -1;
    for (int r = 0; r < 25; ++r)
      if (!s.row(r).empty()) last_used = r;
    bool page_kept = false;
    for (int r = 0; r < 25; ++r) page_kept = page_kept || s.row(r) == "Anfangskapital? 1000";
    EXPECT_TRUE(page_kept) << w.name << "\n" << s.screen();
    EXPECT_GT(s.cursor().row, last_used) << w.name << "\n" << describe_cursor(s);
    EXPECT_EQ(s.cursor().col, 0) << w.name;
    expect_terminal_given_back(s);
  }
}

// Typed on a terminal, printed to a file: the terminal's echo stays on the
// terminal, so the typed values are printed into the file.
TEST(terminal_mode, typed_on_a_terminal_printed_to_a_file) {
  pty_options options;
  options.output_file = testing::TempDir() + "typed_on_a_terminal.txt";
  pty_session s({program}, xterm, options);  // no option: the lines
  s.send("1000\r5\r1\r10,6\r0\r\x04");
  EXPECT_EQ(s.wait_exit(), 0) << s.error_output();
  std::ifstream in(options.output_file);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(out,
            "Zukunftswert einer Kapitalanlage\n"
            "\n"
            "Anfangskapital? 1000\n"
            "Nominalzinsfuss? 5\n"
            "Abrechnungsperiode? 1\n"
            "Anzahl der Jahre? 10,6\n"
            "Zukunftswert 1669.12\n"
            "\n"
            "noch einmal? (J=1 N=0)? 0\n"
            "\n"
            "Press any key to continue\n");
  // The echo went to the terminal.
  EXPECT_TRUE(s.wait_for([&] { return s.output().find("10,6") != std::string::npos; }));
  std::remove(options.output_file.c_str());
}

TEST(terminal_mode, a_closed_terminal_ends_the_program_with_status_1) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  s.close_terminal();
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.error_output(), "zukunftswert: the terminal went away\n");
}

// The terminals the program is chosen for: colours from terminfo, and a
// dumb terminal gets the lines.
TEST(terminal_mode, terminal_types_and_no_color) {
  struct terminal_case {
    std::vector<std::string> env;
    bool indexed_colours;  // false: no colours at all
  };
  const terminal_case cases[] = {
      {{"TERM=linux", "LANG=C.UTF-8", "NO_COLOR="}, true},  // 8 colours
      {{"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR=1"}, false},
  };
  for (const auto& c : cases) {
    pty_session s({program}, c.env);  // no option: no display, so the terminal
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << c.env[0] << "\n" << s.screen();
    // The error box: its button is bright white on blue.
    s.send("1000\r-300\r1\r0,6\r");
    VTermPos yes{-1, -1};
    ASSERT_TRUE(s.wait_for([&] {
      yes = find_text(s, "[ Yes ]");
      return yes.row >= 0;
    })) << s.screen();
    VTermScreenCell plain = s.cell(2, 0);
    VTermScreenCell button = s.cell(yes.row, yes.col + 2);
    EXPECT_EQ(VTERM_COLOR_IS_INDEXED(&plain.fg), c.indexed_colours) << c.env[0];
    if (c.indexed_colours) {
      // Eight colours: bright is bold, and no colour above 7 anywhere.
      EXPECT_EQ(plain.fg.indexed.idx, 7);
      EXPECT_EQ(plain.bg.indexed.idx, 0);
      EXPECT_FALSE(plain.attrs.bold);
      EXPECT_TRUE(button.attrs.bold) << s.screen();
      EXPECT_EQ(button.fg.indexed.idx, 7);
      EXPECT_EQ(button.bg.indexed.idx, 4);
      for (int r = 0; r < 25; ++r)
        for (int col = 0; col < 80; ++col) {
          VTermScreenCell x = s.cell(r, col);
          ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&x.fg) && x.fg.indexed.idx <= 7) << r << "," << col;
          ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&x.bg) && x.bg.indexed.idx <= 7) << r << "," << col;
        }
    } else {
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&plain.fg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&plain.bg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&button.fg));
      EXPECT_TRUE(button.attrs.bold && button.attrs.reverse);
    }
    s.send("n");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(same_modes(s.modes(), s.modes_before()));
  }
  pty_session dumb({program}, {"TERM=dumb"});
  ASSERT_TRUE(dumb.wait_for([&] {
    return dumb.output().find("Anfangskapital? ") != std::string::npos;
  })) << dumb.output();
  EXPECT_EQ(dumb.output().find('\x1b'), std::string::npos) << "line mode sends no sequences";
  EXPECT_FALSE(dumb.alternate_screen());
}

}  // namespace

namespace {

// Some 5 MB of whole bracketed pastes, far more than anyone types: the
// pasted keys that wait are capped, so memory stays where it was, and the
// program still answers at once.
TEST(terminal_mode, a_storm_of_pastes_is_capped) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  long before = s.peak_memory_kib();
  ASSERT_GT(before, 0);
  const std::string paste = "\x1b[200~" + std::string(4096, '1') + "\x1b[201~";
  std::string storm;
  for (int i = 0; i < 64; ++i) storm += paste;
  for (int i = 0; i < 20; ++i) s.send(storm);
  // The first pasted keys are typed: the storm has been read.
  ASSERT_TRUE(s.wait_for([&] { return s.row(2).rfind("Anfangskapital? 1", 0) == 0; }))
      << s.screen();
  long after = s.peak_memory_kib();
  EXPECT_LT(after - before, 8 * 1024)
      << "peak " << before << " KiB before, " << after << " KiB after";
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

}  // namespace
