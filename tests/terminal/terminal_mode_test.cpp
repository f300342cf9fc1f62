// The real program in --terminal mode on a pseudo-terminal, read through
// libvterm: rounds typed and pasted, the cursor at the input point, the
// screen after a resize, the message box, and the terminal given back on
// every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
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

void expect_terminal_given_back(pty_session& s) {
  EXPECT_TRUE(same_modes(s.modes(), s.modes_before())) << "termios not restored";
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

TEST(terminal_mode, a_bracketed_paste_types_a_whole_round) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  s.send("\x1b[200~1000\r5\r1\r10,6\r\x1b[201~");
  ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 1669.12")) << s.screen();
  s.send("\x03");  // Ctrl+C: Break
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

// Escape stops a paste that is typing, as in the window, and is not typed.
TEST(terminal_mode, escape_stops_a_paste) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  s.send("\x1b[200~1" + std::string(1000, 'x') + "2\r\x1b[201~");
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital? 1")) << s.screen();
  s.send(std::string("\x1b\0", 2));  // a bare Escape, not waiting for what follows
  s.send("\x1b[200~9\x1b[201~");
  EXPECT_TRUE(s.wait_for_text(2, "Anfangskapital? 19")) << s.screen();
  EXPECT_EQ(s.row(3), "");
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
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
  // Y; N; Tab to No and Enter.
  for (const std::string answer : {"y", "n", "\t\r"}) {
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
      {"Ctrl+C", "\x03", 0, 0, false},       {"Alt+F4", "\x1b[1;3S", 0, 0, false},
      {"SIGINT", nullptr, SIGINT, 0, false}, {"SIGTERM", nullptr, SIGTERM, 0, false},
      {"SIGHUP", nullptr, SIGHUP, 1, true},  {"SIGSEGV", nullptr, SIGSEGV, 128 + SIGSEGV, false},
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
    EXPECT_TRUE(s.cursor_visible()) << w.name;
    EXPECT_FALSE(s.alternate_screen()) << w.name;
    std::string err = s.error_output();
    if (w.says_why) {
      EXPECT_EQ(err, "zukunftswert: the terminal went away\n") << w.name;
    } else if (w.signal != SIGSEGV) {
      EXPECT_EQ(err, "") << w.name;
    }
  }
}

// Suspended from outside, the program gives the terminal back while it is
// stopped and takes it again, drawn anew, when it continues.
TEST(terminal_mode, suspend_and_continue) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  type_field(s, 2, 16, "42");
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_for([&] { return same_modes(s.modes(), s.modes_before()); }))
      << "termios not given back while stopped";
  ASSERT_TRUE(s.wait_for([&] { return !s.alternate_screen() && s.cursor_visible(); }));
  ASSERT_TRUE(s.wait_for([&] { return s.stopped(); }));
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
    bool indexed_colours;
  };
  const terminal_case cases[] = {
      {{"TERM=linux", "LANG=C.UTF-8", "NO_COLOR="}, true},
      {{"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR=1"}, false},
  };
  for (const auto& c : cases) {
    pty_session s({program}, c.env);  // no option: no display, so the terminal
    ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << c.env[0] << "\n" << s.screen();
    s.send("1000\r5\r1\r10,6\r");
    ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 1669.12")) << s.screen();
    VTermScreenCell cell = s.cell(6, 0);
    EXPECT_EQ(VTERM_COLOR_IS_INDEXED(&cell.fg), c.indexed_colours) << c.env[0];
    if (!c.indexed_colours) {
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    }
    s.send("\x03");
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

// The program's resident memory in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Some 5 MB of whole bracketed pastes, far more than anyone types: the
// pasted keys that wait are capped, so memory stays where it was, and the
// program still answers at once.
TEST(terminal_mode, a_storm_of_pastes_is_capped) {
  pty_session s({program, "--terminal"}, xterm);
  ASSERT_TRUE(s.wait_for_text(2, "Anfangskapital?")) << s.screen();
  long before = resident_kib(s.child());
  ASSERT_GT(before, 0);
  const std::string paste = "\x1b[200~" + std::string(4096, '1') + "\x1b[201~";
  std::string storm;
  for (int i = 0; i < 64; ++i) storm += paste;
  for (int i = 0; i < 20; ++i) s.send(storm);
  // The first pasted keys are typed: the storm has been read.
  ASSERT_TRUE(s.wait_for([&] { return s.row(2).rfind("Anfangskapital? 1", 0) == 0; }))
      << s.screen();
  long after = resident_kib(s.child());
  EXPECT_LT(after - before, 8 * 1024)
      << "resident " << before << " KiB before, " << after << " KiB after";
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
  expect_terminal_given_back(s);
}

}  // namespace
