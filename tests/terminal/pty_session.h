// The real program on a pseudo-terminal, with libvterm as the terminal:
// bytes typed in, the screen read back as text, colours and cursor.
#pragma once
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct pty_options {
  int rows = 25, columns = 80;  // the terminal's screen
  // The size the pseudo-terminal tells the program; 0: the screen's.
  int told_rows = 0, told_columns = 0;
  // False: a terminal without one that ignores its sequences whole, the
  // cursor saved with it too, as GNU screen does by default (libvterm with
  // its alternate screen switched off still restores the cursor).
  bool alternate_screen = true;
  // Not empty: the program's standard output goes to this file instead.
  std::string output_file;
  // The program's standard error on the terminal too, as in a shell
  // (error_output() then reads nothing).
  bool errors_to_terminal = false;
};

class pty_session {
 public:
  // Starts the program with these arguments; env entries "NAME=value" are
  // set (an empty value unsets). DISPLAY is always unset. The program's
  // terminal is the same open file description as the session's, as a
  // shell's terminal is shared with the programs it starts.
  pty_session(const std::vector<std::string>& args, const std::vector<std::string>& env,
              int rows = 25, int columns = 80);
  pty_session(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const pty_options& options);
  ~pty_session();
  pty_session(const pty_session&) = delete;
  pty_session& operator=(const pty_session&) = delete;

  void send(std::string_view bytes);
  // Pastes text as the terminal does: between the bracketed-paste markers
  // when the program has switched that mode on, bare otherwise.
  void paste(std::string_view text);
  // Reads the program's output into the terminal until the condition
  // holds; false when the deadline passed first.
  bool wait_for(const std::function<bool()>& condition, int deadline_ms = 15000);
  bool wait_for_text(int row, const std::string& text, int deadline_ms = 15000);
  // The row's text, trailing blanks cut; 0-based rows.
  std::string row(int r) const;
  // The whole screen, one line per row, for failure messages.
  std::string screen() const;
  VTermScreenCell cell(int r, int c) const;
  VTermPos cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }
  void resize(int rows, int columns);
  // Waits for the program to end, reading its output meanwhile: its exit
  // status, or 128 + the signal that ended it; -1 on time-out.
  int wait_exit(int deadline_ms = 15000);
  void signal(int number);
  // The terminal's modes now, and as they were before the program started.
  termios modes() const;
  const termios& modes_before() const { return modes_before_; }
  std::string error_output();
  // The whole output as the terminal got it.
  const std::string& output() const { return output_; }
  void close_terminal();
  pid_t child() const { return pid_; }
  // The program is stopped (by SIGSTOP or SIGTSTP).
  bool stopped() const;
  // False: the terminal stops reading the program's output (nothing is
  // read from the pseudo-terminal until it reads again).
  void set_reading(bool reading) { reading_ = reading; }
  // The pseudo-terminal takes no more output: the program's writes would
  // wait.
  bool output_full() const;
  // Fills what room the terminal's output has left to the last byte (it
  // may take a short line even when it no longer says it has room).
  void fill_output();
  // O_NONBLOCK set on the terminal's open file description.
  bool non_blocking() const;
  // The most memory the program has had resident, in KiB.
  long peak_memory_kib() const;

 private:
  void pump(int timeout_ms);
  void feed_terminal(const char* bytes, size_t length);
  static int on_settermprop(VTermProp prop, VTermValue* value, void* self);

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open, so that the modes can be read after the end
  int error_pipe_ = -1;
  std::string error_;
  std::string output_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_, columns_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  bool exited_ = false;
  bool reading_ = true;
  bool alternate_screen_kept_ = true;
  std::string held_;  // the start of what may be an alternate screen sequence
  int status_ = -1;
  termios modes_before_{};
};

bool same_modes(const termios& a, const termios& b);
