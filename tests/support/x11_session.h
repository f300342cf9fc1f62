// Window tests: a private Xvfb display, the real program started on it,
// keys sent with XTest, the client area grabbed with XGetImage and each
// 8 x 16 cell decoded back to its character with the glyph tables.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen_decoder.h"

// How long a test waits for what it expects. A wait ends as soon as its
// condition holds, so the limits only decide how late a real fault is
// reported. They grow with the machine's pace, which every start of the
// program in this test binary measures: a machine that takes three times
// as long as an idle one to show a window is given three times as long
// from then on.
int patience_ms(int idle_ms);
// Looks every 30 ms until done holds or the time (an idle machine's) has
// passed, and once more at the end.
bool wait_patiently(const std::function<bool()>& done, int timeout_ms = 5000);
// The first start of the program, in milliseconds (0 before it).
int first_start_ms();

struct xvfb_server {
  pid_t pid = 0;
  int number = 0;
  std::string name;  // ":N"
  // The screen's size and depth, as Xvfb's -screen option takes them.
  std::string screen = "1280x1024x24";
  ::testing::AssertionResult start();
  void stop();
  ~xvfb_server() { stop(); }
};

// Owns the program's process, its standard error pipe and a connection to
// the display: not copied, and made ready for the next start by end_all().
struct program_session {
  program_session() = default;
  program_session(const program_session&) = delete;
  program_session& operator=(const program_session&) = delete;

  pid_t pid = 0;
  int stderr_fd = -1;
  std::string stderr_text;
  void* display = nullptr;  // our own test connection
  unsigned long window = 0;
  int exit_status = -1;
  int exit_signal = 0;
  // When false the program gets no DISPLAY variable and must find its
  // display from its arguments alone.
  bool set_display_variable = true;
  // The program is a Windows program started through wine.
  bool under_wine = false;
  // Set in the program's environment ("NAME=value"). The zoom's variables
  // are unset unless given here, so that the tester's desktop does not
  // zoom the window.
  std::vector<std::string> environment;

  // Starts the program on the display and waits for its window. On failure
  // the message says what was waited for and what was seen.
  ::testing::AssertionResult start(const std::string& program, const std::string& display_name,
                                   const std::vector<std::string>& args = {});
  // Finds a top-level window by its title (WM_NAME); 0 when none within
  // the time (an idle machine's; see patience_ms).
  unsigned long find_window(const std::string& title, int timeout_ms = 5000);
  std::string window_title(unsigned long w);
  bool client_size(unsigned long w, int& width, int& height);
  // Moves the window to (0, 0) so that it can be grabbed.
  void move_to_origin(unsigned long w);
  // The client area as 0xRRGGBB pixels, width x height; empty when it
  // cannot be read (width and height may still be set).
  std::vector<uint32_t> grab(unsigned long w, int& width, int& height);
  // A rectangle of the client area, row by row.
  std::vector<uint32_t> grab_region(unsigned long w, int x, int y, int width, int height);
  // The screen as text; a zoomed window (see window_zoom) is read through
  // its z x z blocks, each of which must be one colour.
  decoded_screen screen();
  // Row r (1-based) alone, read from its own pixels, trailing blanks
  // removed; empty when it cannot be read. Quicker than screen() where one
  // row is all that matters.
  std::string screen_row(int r);
  // Polls the screen until row r (1-based) equals text. On time-out the
  // message names the row and shows the last screen read. The time is an
  // idle machine's; see patience_ms.
  ::testing::AssertionResult wait_for_row(int r, const std::string& text, int timeout_ms = 5000);
  void focus(unsigned long w);

  void key(const std::string& keysym_name, bool down);
  void tap(const std::string& keysym_name);
  void type(const std::string& text, int delay_ms = 30);
  void tap_with(const std::string& modifier, const std::string& keysym_name);
  void send_delete_window(unsigned long w);

  // Reads what the program wrote to standard error so far.
  const std::string& stderr_so_far();
  // Closes the test's own connection (before the display goes away).
  void release_display();

  // Waits for the process to end; false on time-out. The time is the
  // native program's; see ending_allowance_ms.
  bool wait_exit(int timeout_ms);
  // The time a program may take to end, given the native program's on an
  // idle machine: under wine the end goes through wine's server process, so
  // it gets three times as long; both grow with the machine's pace.
  int ending_allowance_ms(int native_ms) const {
    return patience_ms(under_wine ? 3 * native_ms : native_ms);
  }
  void kill_now();
  // Ends the program if it still runs, closes what the session holds and
  // forgets the last run, ready for the next start.
  void end_all();
  ~program_session();
};

// The program file under test, as the build names it, or another build of
// it named by ZW_PROGRAM_UNDER_TEST (a .exe runs under wine).
std::string program_under_test();
bool is_windows_program(const std::string& program);
// Its file name without the folder, as the error dialog's caption shows it.
std::string program_file_name();

// Covers the top-left corner of the screen with a window of our own for a
// moment, then removes it, so that the program's window is exposed.
void cover_and_uncover(program_session& s, int width, int height);
