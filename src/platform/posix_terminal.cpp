// The POSIX terminal: raw mode on standard input, the screen on standard
// output, and the terminal given back on every way out.
//
// Signals reach the main loop through a pipe written by the handlers
// (SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT); terminal_wait
// reads them with the input. A fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGABRT) only writes the fixed reset string, puts termios back and dies
// of the signal as it would have. Suspending (SIGTSTP from outside; Ctrl+Z
// is a key in raw mode) gives the terminal back first and takes it again on
// SIGCONT.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/private/posix_terminal_state.h"
#include "platform/private/posix_terminfo.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {

// Everything the signal handlers read is set before they are installed
// and never changed while the terminal is ours.
struct terminal_state {
  std::atomic<bool> active{false};
  termios saved{};
  termios raw{};
  int signal_pipe[2] = {-1, -1};
  char enter[256] = {};
  size_t enter_length = 0;
  char reset[256] = {};  // the modes back, written as one string
  size_t reset_length = 0;
};
terminal_state state;
// One writer at a time: a frame being written when another thread ends the
// process is finished before the reset string goes out, and nothing is
// written after it.
std::mutex write_mutex;

void write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone: nothing more to tell it
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

void copy_sequence(char* into, size_t room, size_t& length, const std::string& text) {
  length = text.size() < room ? text.size() : room - 1;
  std::memcpy(into, text.data(), length);
}

void on_signal(int number) {
  int saved_errno = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  if (state.signal_pipe[1] >= 0) (void)!::write(state.signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_fatal_signal(int number) {
  if (state.active.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    write_all(STDOUT_FILENO, state.reset, state.reset_length);
  }
  signal(number, SIG_DFL);
  raise(number);
}

void install(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

bool utf8_locale() {
  // Asked without changing the program's own locale.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

void take_terminal() {
  tcsetattr(STDIN_FILENO, TCSANOW, &state.raw);
  write_all(STDOUT_FILENO, state.enter, state.enter_length);
}

void give_back_terminal() {
  // termios first: a shell that gets the terminal back in raw mode is the
  // worse failure.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
  write_all(STDOUT_FILENO, state.reset, state.reset_length);
}

}  // namespace

bool standard_streams_are_terminals() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

const char* terminal_name() { return std::getenv("TERM"); }

bool terminal_begin(terminal_capabilities& capabilities, std::string& reason) {
  if (state.active.load()) return true;
  if (!standard_streams_are_terminals()) {
    reason = "standard input and output are not a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  terminfo_entry entry = read_terminfo();
  if (!entry.found || !entry.addressable) {
    reason =
        std::string("the terminal (TERM=") + (term ? term : "") + ") cannot address its cursor";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &state.saved) != 0) {
    reason = "cannot read the terminal's modes";
    return false;
  }
  capabilities.colours = entry.colours;
  capabilities.utf8 = utf8_locale();
  if (!entry.show_cursor.empty()) capabilities.show_cursor = entry.show_cursor;
  if (!entry.hide_cursor.empty()) capabilities.hide_cursor = entry.hide_cursor;

  state.raw = state.saved;
  state.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
  state.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  state.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  state.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  state.raw.c_cflag |= CS8;
  state.raw.c_cc[VMIN] = 1;
  state.raw.c_cc[VTIME] = 0;

  copy_sequence(state.enter, sizeof state.enter, state.enter_length,
                entry.enter_alternate + entry.enter_keypad + "\x1b[?2004h");
  copy_sequence(
      state.reset, sizeof state.reset, state.reset_length,
      "\x1b[?2004l\x1b[0m" + capabilities.show_cursor + entry.exit_keypad + entry.exit_alternate);

  if (pipe(state.signal_pipe) != 0) {
    reason = "cannot make a pipe for the signals";
    return false;
  }
  for (int fd : state.signal_pipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  signal(SIGPIPE, SIG_IGN);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT})
    install(number, on_signal);
  state.active.store(true);
  for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGABRT}) install(number, on_fatal_signal);
  take_terminal();
  return true;
}

void terminal_end() {
  std::lock_guard<std::mutex> lock(write_mutex);
  if (!state.active.exchange(false)) return;
  give_back_terminal();
}

void terminal_end_if_begun() { terminal_end(); }

bool terminal_takes_sequences() { return true; }
void terminal_draw_cells(const console_cell*, int32_t, int32_t, int32_t, int32_t, bool) {}

void terminal_write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(write_mutex);
  if (!state.active.load()) return;
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

terminal_size terminal_get_size() {
  winsize size{};
  terminal_size result;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    result.columns = size.ws_col;
    result.rows = size.ws_row;
  }
  return result;
}

uint8_t terminal_erase_character() {
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0 && modes.c_cc[VERASE] != _POSIX_VDISABLE)
    return modes.c_cc[VERASE];
  return 0x7F;
}

terminal_wait_result terminal_wait(int32_t timeout_ms) {
  terminal_wait_result result;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {state.signal_pipe[0], POLLIN, 0}};
  int ready = poll(fds, 2, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready <= 0) return result;
  if (fds[1].revents & POLLIN) {
    unsigned char numbers[32];
    ssize_t n;
    while ((n = ::read(state.signal_pipe[0], numbers, sizeof numbers)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        switch (numbers[i]) {
          case SIGWINCH: result.resized = true; break;
          case SIGINT: result.signal = terminal_signal::interrupt; break;
          case SIGTERM: result.signal = terminal_signal::terminate; break;
          case SIGHUP: result.signal = terminal_signal::hang_up; break;
          case SIGTSTP:
            if (state.active.load()) give_back_terminal();
            raise(SIGSTOP);
            // Continued: the terminal is ours again, and what it shows is
            // not known.
            if (state.active.load()) take_terminal();
            result.resized = true;
            break;
          case SIGCONT:
            if (state.active.load()) take_terminal();
            result.resized = true;
            break;
          default: break;
        }
      }
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0)
      result.input.assign(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      result.input_closed = true;
  }
  return result;
}

bool read_standard_input(int32_t timeout_ms, std::string& bytes) {
  bytes.clear();
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  int ready = poll(&fd, 1, timeout_ms < 0 ? 0 : timeout_ms);
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    bytes.assign(buffer, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace platform
