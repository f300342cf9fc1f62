// The Windows console program under wine: --lines over pipes and
// --terminal on a pseudo-terminal, which wine's console turns into key
// records and draws from its screen buffer. The program is the one named
// by ZW_CONSOLE_PROGRAM_UNDER_TEST (make test-windows sets it).
//
// Where wine's console differs from Windows', Windows decides, and these
// tests check only what both do:
//  - wine takes virtual-terminal sequences without acting on them: it
//    passes them to the terminal and counts them as text. The program asks
//    (a cursor move in its own buffer) and draws cells with
//    WriteConsoleOutputW instead, which wine turns into its own sequences.
//    On Windows 10 and Windows Terminal the sequences are used. So the
//    colours and the bytes on the terminal are wine's, not ours: not
//    checked here.
//  - wine draws the program's own screen buffer on the terminal's main
//    screen, not the alternate one, and does not draw the user's buffer
//    again when the program ends: the page stays on the terminal. Windows
//    shows the user's buffer again.
//  - wine's terminal shows its cursor after every write, hidden or not.
//  - a typed character that is not ASCII comes as a key record with no
//    virtual key (0) and no scan code; Windows names the layout's key.
//  - wine's console takes the terminal's raw mode a moment after the
//    program has begun to draw; the tests wait for it before they type.
//    It gives the terminal's modes back as it ends, a moment after the
//    program has ended: the tests read the console's own modes instead,
//    in the same console after the program (console_modes_probe).
//  - standard output over a pipe has Windows line ends (CR LF) on both.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_guard.h"
#include "child_process.h"
#include "pty_session.h"
#include "runtime/program_info.h"

namespace {

std::string console_program() {
  const char* path = std::getenv("ZW_CONSOLE_PROGRAM_UNDER_TEST");
  return path != nullptr ? path : "";
}

// wine by its full path, as pty_session starts a program.
std::string wine_path() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/wine";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "wine";
}

// wine starts slowly, the first time in a prefix most of all.
constexpr int start_deadline_ms = 120000;

class windows_console : public testing::Test {
 protected:
  void SetUp() override {
    if (console_program().empty()) GTEST_SKIP() << "ZW_CONSOLE_PROGRAM_UNDER_TEST is not set";
    guard_wine_session();
  }
};

const std::vector<std::string> terminal_env = {"TERM=xterm-256color", "LANG=C.UTF-8", "NO_COLOR="};

child_result run_lines(const std::string& input) {
  return run_child(wine_path(), {console_program(), "--lines"}, input, start_deadline_ms,
                   {"DISPLAY="});
}

const std::string round_in_lines =
    "Zukunftswert einer Kapitalanlage\r\n"
    "\r\n"
    "Anfangskapital? 1000\r\n"
    "Nominalzinsfuss? 5\r\n"
    "Abrechnungsperiode? 1\r\n"
    "Anzahl der Jahre? 10,6\r\n"
    "Zukunftswert 1669.12\r\n"
    "\r\n"
    "noch einmal? (J=1 N=0)? 0\r\n"
    "\r\n"
    "Press any key to continue\r\n";

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The console program's usage is its own (cmd.exe and PowerShell, no
// window), and a command line it does not take is refused as on Linux.
TEST_F(windows_console, help_and_usage_of_the_console_program) {
  child_result help =
      run_child(wine_path(), {console_program(), "-h"}, "", start_deadline_ms, {"DISPLAY="});
  ASSERT_FALSE(help.timed_out);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, with_crlf(program_help_text(platform::program_file::console_only)));
  child_result refused =
      run_child(wine_path(), {console_program(), "--hlep"}, "", start_deadline_ms, {"DISPLAY="});
  ASSERT_FALSE(refused.timed_out);
  EXPECT_EQ(refused.exit_status, usage_error_status);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "zukunftswert-console.exe: unknown option '--hlep'; usage: "
            "zukunftswert-console.exe [--terminal | --lines] | --help | --version\r\n");
}

TEST_F(windows_console, a_round_in_lines_over_pipes) {
  child_result r = run_lines("1000\n5\n1\n10,6\n0\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, round_in_lines);
  EXPECT_EQ(r.err, "");
}

// Delete, Page Down and F5 as a terminal sends them are keys to the line
// mode as well: the fields refuse them, and none of their bytes is typed.
TEST_F(windows_console, escape_sequences_in_lines_are_keys_not_digits) {
  child_result r = run_lines("1000\x1b[3~\n5\x1b[6~\n1\n10,6\x1b[15~\n0\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, round_in_lines);
  EXPECT_EQ(r.err, "");
}

TEST_F(windows_console, the_end_of_input_in_a_field_ends_with_status_2) {
  // Refused characters first: the field keeps only the digits.
  child_result r = run_lines("1x0a0\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.out.find("Anfangskapital? 100\r\nNominalzinsfuss? "), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "zukunftswert-console.exe: input ended while the program was waiting for it\r\n");
}

// The process of the program under wine: wine runs the program in the
// process that was started as wine, under the program's name.
pid_t program_process(pid_t child) {
  FILE* file = std::fopen(("/proc/" + std::to_string(child) + "/cmdline").c_str(), "r");
  if (file == nullptr) return -1;
  char text[4096] = {};
  size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  std::string name = console_program().substr(console_program().rfind('/') + 1);
  return std::string(text, length).find(name) != std::string::npos ? child : -1;
}

// `yes 1 | zukunftswert-console.exe --lines`: standard input is read on a
// thread of its own, and only a little ahead of the line loop, so the
// memory stays where it was after the first rounds.
TEST_F(windows_console, endless_input_leaves_memory_flat) {
  endless_input_run run =
      feed_endlessly(wine_path(), {console_program(), "--lines"}, {"DISPLAY="}, "1\n",
                     "noch einmal?", 3, start_deadline_ms, 12000, 250, program_process);
  ASSERT_TRUE(run.warmed_up) << run.err;
  EXPECT_FALSE(run.ended) << run.err;
  ASSERT_GT(run.baseline_kib, 0);
  EXPECT_LT(run.peak_kib - run.baseline_kib, 4096) << run.samples;
}

// The program's page is up and wine's console has taken the terminal's
// raw mode: what is typed from then on reaches the program and is not
// echoed by the terminal.
::testing::AssertionResult started(pty_session& s) {
  if (!s.wait_for_text(2, "Anfangskapital?", start_deadline_ms))
    return ::testing::AssertionFailure() << "no first prompt\n" << s.screen();
  if (!s.wait_for([&] { return (s.modes().c_lflag & ECHO) == 0; }))
    return ::testing::AssertionFailure() << "the terminal still echoes";
  return ::testing::AssertionSuccess();
}

std::string modes_probe() {
  const char* path = std::getenv("ZW_CONSOLE_MODES_PROBE");
  return path != nullptr ? path : "";
}

// A Linux path as wine names it: its drive Z: is the root.
std::string windows_path(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

// The console program started by the modes probe, which reads the
// console's modes before the program starts and after it has ended, in
// the same console: what the program gave back, not what wine's console
// gives the terminal as it ends. The probe does its action to the program
// once act() is called.
class probed_program {
 public:
  explicit probed_program(const std::string& action = "none")
      : folder_(make_folder()),
        session_({wine_path(), modes_probe(), windows_path(folder_ + "/report"), action,
                  windows_path(folder_ + "/act"), windows_path(console_program()), "--terminal"},
                 terminal_env) {
    if (modes_probe().empty()) ADD_FAILURE() << "ZW_CONSOLE_MODES_PROBE is not set";
  }
  ~probed_program() {
    std::remove((folder_ + "/report").c_str());
    std::remove((folder_ + "/act").c_str());
    rmdir(folder_.c_str());
  }
  pty_session& session() { return session_; }
  void act() {
    FILE* file = std::fopen((folder_ + "/act").c_str(), "w");
    if (file != nullptr) std::fclose(file);
  }
  // After the end: the console's modes and cursor as they were before.
  ::testing::AssertionResult console_given_back() {
    std::string report;
    if (FILE* file = std::fopen((folder_ + "/report").c_str(), "r")) {
      char text[256];
      while (std::fgets(text, sizeof text, file) != nullptr) report += text;
      std::fclose(file);
    }
    size_t before = report.find("before "), after = report.find("after  ");
    if (before == std::string::npos || after == std::string::npos)
      return ::testing::AssertionFailure() << "no report from the probe: " << report;
    std::string was = report.substr(before + 7, report.find('\n', before) - before - 7);
    std::string is = report.substr(after + 7, report.find('\n', after) - after - 7);
    if (was == is) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the console was " << was << ", is " << is;
  }

 private:
  static std::string make_folder() {
    char name[] = "/tmp/zw-console-probe-XXXXXX";
    return mkdtemp(name) != nullptr ? name : "/tmp";
  }
  std::string folder_;
  pty_session session_;
};

void type_field(pty_session& s, int row, int column, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    s.send(std::string(1, text[i]));
    int expected_column = column + static_cast<int>(i) + 1;
    ASSERT_TRUE(s.wait_for([&] {
      return s.cursor().row == row && s.cursor().col == expected_column &&
             s.cell(row, expected_column - 1).chars[0] == static_cast<uint32_t>(text[i]);
    })) << "after "
        << text.substr(0, i + 1) << "\ncursor " << s.cursor().row << "," << s.cursor().col << "\n"
        << s.screen();
  }
}

TEST_F(windows_console, a_round_in_the_terminal_with_the_cursor_at_the_input_point) {
  probed_program program;
  pty_session& s = program.session();
  ASSERT_TRUE(started(s));
  EXPECT_EQ(s.row(0), "Zukunftswert einer Kapitalanlage");
  ASSERT_TRUE(s.wait_for([&] { return s.cursor().row == 2 && s.cursor().col == 16; }))
      << s.screen();
  type_field(s, 2, 16, "1000");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(3, "Nominalzinsfuss?")) << s.screen();
  type_field(s, 3, 17, "5");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(4, "Abrechnungsperiode?")) << s.screen();
  type_field(s, 4, 20, "1");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(5, "Anzahl der Jahre?")) << s.screen();
  // A letter is refused, Backspace takes the last digit back.
  type_field(s, 5, 18, "10,7");
  s.send("x\x7f");
  ASSERT_TRUE(s.wait_for([&] {
    return s.row(5) == "Anzahl der Jahre? 10," && s.cursor().col == 21;
  })) << s.screen();
  type_field(s, 5, 21, "6");
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(6, "Zukunftswert 1669.12")) << s.screen();
  s.send("0");  // the key wait takes it, and it is the answer's first character
  ASSERT_TRUE(s.wait_for_text(8, "noch einmal? (J=1 N=0)? 0")) << s.screen();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text(24, "Press any key to continue")) << s.screen();
  s.send("x");
  EXPECT_EQ(s.wait_exit(start_deadline_ms), 0);
  EXPECT_TRUE(program.console_given_back());
  EXPECT_EQ(s.error_output(), "");
}

// Ctrl+C reaches the program through the console's control handler, as
// Break: the program ends with status 0 and the console as it was. So it
// does after what starts a string or a paste on a terminal (Alt+],
// Alt+Shift+P, Alt+Shift+X, Alt+_, Alt+^, the paste marker): the console
// hands over key records, not bytes, and no key starts a mode that waits
// for more.
TEST_F(windows_console, ctrl_c_is_break) {
  for (const char* typed : {"", "\x1b]", "\x1bP", "\x1bX", "\x1b_", "\x1b^", "\x1b[200~12"}) {
    SCOPED_TRACE(std::string("typed ") + (typed + (*typed == '\x1b')));
    probed_program program;
    pty_session& s = program.session();
    ASSERT_TRUE(started(s));
    type_field(s, 2, 16, "42");
    s.send(typed);
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(start_deadline_ms), 0);
    EXPECT_TRUE(program.console_given_back());
    EXPECT_EQ(s.error_output(), "");
  }
}

// A crash (an access violation on a thread of the program) that only the
// unhandled-exception filter sees: the program ends with the exception's
// status and the console as it was.
TEST_F(windows_console, a_crash_gives_the_console_back) {
  probed_program program("crash");
  pty_session& s = program.session();
  ASSERT_TRUE(started(s));
  program.act();
  EXPECT_NE(s.wait_exit(start_deadline_ms), 0);
  EXPECT_TRUE(program.console_given_back());
}

}  // namespace
