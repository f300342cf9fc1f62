// Window tests: a private Xvfb display, the real program started on it,
// keys sent with XTest, the client area grabbed with XGetImage and each
// 8 x 16 cell decoded back to its character with the glyph tables.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct xvfb_server {
  pid_t pid = 0;
  int number = 0;
  std::string name;  // ":N"
  bool start();
  void stop();
  ~xvfb_server() { stop(); }
};

struct decoded_screen {
  std::vector<std::string> rows;  // 25 rows of 80 characters ('?' for unknown cells)
  int cursor_row = 0;             // 1-based; 0 when no cursor line is seen
  int cursor_column = 0;
  std::string row(int r) const;  // trailing blanks removed
};

struct program_session {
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

  // Starts the program on the display and waits for its window.
  bool start(const std::string& program, const std::string& display_name,
             const std::vector<std::string>& args = {});
  // Finds a top-level window by its title (WM_NAME); 0 when none.
  unsigned long find_window(const std::string& title, int timeout_ms = 5000);
  std::string window_title(unsigned long w);
  bool client_size(unsigned long w, int& width, int& height);
  // Moves the window to (0, 0) so that it can be grabbed.
  void move_to_origin(unsigned long w);
  // The client area as 0xRRGGBB pixels, width x height.
  std::vector<uint32_t> grab(unsigned long w, int& width, int& height);
  // A rectangle of the client area, row by row.
  std::vector<uint32_t> grab_region(unsigned long w, int x, int y, int width, int height);
  decoded_screen screen();
  // Polls the screen until row r (1-based) equals text, or times out.
  bool wait_for_row(int r, const std::string& text, int timeout_ms = 5000);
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
  // The time a program may take to end, given the native program's: under
  // wine the end goes through wine's server process, which a loaded machine
  // holds up for seconds more, so it gets three times as long.
  int ending_allowance_ms(int native_ms) const { return under_wine ? 3 * native_ms : native_ms; }
  void kill_now();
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
