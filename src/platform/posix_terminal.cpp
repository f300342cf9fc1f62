// The POSIX terminal: raw mode on standard input, the screen on standard
// output, and the terminal given back on every way out.
//
// Signals reach the main loop through a pipe written by the handlers
// (SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT); terminal_wait
// polls it with the input and with the terminal's room for output, so a
// terminal that stops reading never holds the loop: output waits in a
// bounded buffer, and what does not fit is given up and the screen drawn
// anew once the terminal takes bytes again. Every other signal whose
// default ends the process runs a fatal handler on its own stack: it puts
// termios back, cancels a sequence cut short (CAN), writes the fixed reset
// string with a bounded wait and dies of the signal as it would have.
// Suspending (SIGTSTP from outside, or Ctrl+Z through terminal_suspend)
// gives the terminal back first and takes it again on SIGCONT.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/private/posix_terminal_state.h"
#include "platform/private/posix_terminfo.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {

// Everything the signal handlers read is set before they are installed
// and never changed while the terminal is ours (rows_shown aside, an
// atomic).
struct terminal_state {
  std::atomic<bool> active{false};
  termios saved{};
  termios raw{};
  int saved_output_flags = 0;  // the open file description's flags, shared with the shell
  int signal_pipe[2] = {-1, -1};
  char enter[256] = {};
  size_t enter_length = 0;
  // The modes back, written as one string around the move below the page.
  char reset_before[128] = {};
  size_t reset_before_length = 0;
  char reset_after[256] = {};
  size_t reset_after_length = 0;
  std::atomic<int32_t> rows_shown{0};
};
terminal_state state;

// One writer at a time: the reset string goes out after the frame handed
// over last, and nothing is written after it. The output waiting for the
// terminal to take it is guarded by it too.
std::mutex write_mutex;
std::string pending_output;
// A frame was given up: nothing more is sent until the screen is drawn anew.
bool redraw_owed = false;
// Output that waits beyond this is given up for a redraw: a full frame is
// well under it, and a terminal that stops reading costs no more memory.
constexpr size_t pending_output_limit = 64 * 1024;
// How long the way out waits for the terminal to take the reset string.
constexpr int give_back_wait_ms = 250;
// The fatal handlers' own stack: a stack overflow still restores.
char fatal_stack[64 * 1024];

// As many of the bytes as the terminal takes now, without waiting.
// O_NONBLOCK is a flag of the open file description the shell shares, so
// it is set only around the write and never left behind.
size_t write_without_waiting(const char* bytes, size_t length) {
  int flags = state.saved_output_flags;
  if (!(flags & O_NONBLOCK)) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  size_t written = 0;
  while (written < length) {
    ssize_t n = ::write(STDOUT_FILENO, bytes + written, length - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // full for now, or gone
    }
  }
  if (!(flags & O_NONBLOCK)) fcntl(STDOUT_FILENO, F_SETFL, flags);
  return written;
}

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes the bytes, waiting for the terminal to take them until the
// deadline; what it has not taken by then is given up. Safe in a signal
// handler.
void write_until(const char* bytes, size_t length, int64_t deadline_ms) {
  for (;;) {
    size_t n = write_without_waiting(bytes, length);
    bytes += n;
    length -= n;
    if (length == 0) return;
    int64_t left = deadline_ms - now_ms();
    if (left <= 0) return;
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    int ready = poll(&out, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
  }
}

void copy_sequence(char* into, size_t room, size_t& length, const std::string& text) {
  length = text.size() < room ? text.size() : room - 1;
  std::memcpy(into, text.data(), length);
}

// The reset string: CAN ends a sequence the terminal got only in part, the
// modes go back, and the cursor goes below the rows the page takes (a
// terminal without an alternate screen keeps the page, and the shell's
// prompt comes after it) before the alternate screen is left. Safe in a
// signal handler.
size_t compose_reset(char* out, size_t room) {
  size_t length = 0;
  auto add = [&](const char* bytes, size_t n) {
    if (length + n > room) return;
    std::memcpy(out + length, bytes, n);
    length += n;
  };
  add(state.reset_before, state.reset_before_length);
  int32_t rows = state.rows_shown.load();
  if (rows > 0) {
    char digits[12];
    size_t count = 0;
    for (uint32_t value = static_cast<uint32_t>(rows); value > 0 && count < sizeof digits;
         value /= 10)
      digits[count++] = static_cast<char>('0' + value % 10);
    add("\x1b[", 2);
    while (count > 0) add(&digits[--count], 1);
    add("H\r\n", 3);
  }
  add(state.reset_after, state.reset_after_length);
  return length;
}

void on_signal(int number) {
  int saved_errno = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  if (state.signal_pipe[1] >= 0) (void)!::write(state.signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void on_fatal_signal(int number) {
  if (state.active.exchange(false)) {
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    char reset[512];
    size_t length = compose_reset(reset, sizeof reset);
    write_until(reset, length, now_ms() + give_back_wait_ms);
  }
  // Whatever the interrupted write had set.
  fcntl(STDOUT_FILENO, F_SETFL, state.saved_output_flags);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  raise(number);
}

void install(int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

// The signals whose default action ends the process, beyond those the loop
// reads.
constexpr int fatal_signals[] = {
    SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV, SIGUSR1,
    SIGUSR2,   SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

void install_fatal_handlers() {
  stack_t stack{};
  stack.ss_sp = fatal_stack;
  stack.ss_size = sizeof fatal_stack;
  sigaltstack(&stack, nullptr);
  for (int number : fatal_signals) {
    // A signal ignored from the start (nohup, a background job) stays
    // ignored, and one the program handles itself stays its own.
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    install(number, on_fatal_signal, SA_ONSTACK);
  }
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

// The output that waits goes out as far as the terminal takes it.
void flush_pending() {
  if (pending_output.empty()) return;
  size_t n = write_without_waiting(pending_output.data(), pending_output.size());
  pending_output.erase(0, n);
}

// With write_mutex held.
void take_terminal() {
  tcsetattr(STDIN_FILENO, TCSANOW, &state.raw);
  // The screen is drawn anew after this anyway.
  pending_output.assign(state.enter, state.enter_length);
  redraw_owed = false;
  flush_pending();
}

// With write_mutex held.
void give_back_terminal() {
  // termios first: a shell that gets the terminal back in raw mode is the
  // worse failure. TCSANOW: draining the output could wait for ever.
  tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
  int64_t deadline = now_ms() + give_back_wait_ms;
  // The last frame first, so that a page left on a terminal without an
  // alternate screen is whole.
  write_until(pending_output.data(), pending_output.size(), deadline);
  pending_output.clear();
  redraw_owed = false;
  char reset[512];
  size_t length = compose_reset(reset, sizeof reset);
  write_until(reset, length, deadline);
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
  copy_sequence(state.reset_before, sizeof state.reset_before, state.reset_before_length,
                "\x18\x1b[?2004l\x1b[0m");
  copy_sequence(state.reset_after, sizeof state.reset_after, state.reset_after_length,
                capabilities.show_cursor + entry.exit_keypad + entry.exit_alternate);
  state.saved_output_flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (state.saved_output_flags < 0) state.saved_output_flags = 0;
  state.rows_shown.store(0);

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
    install(number, on_signal, SA_RESTART);
  state.active.store(true);
  install_fatal_handlers();
  std::lock_guard<std::mutex> lock(write_mutex);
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
  if (!state.active.load() || redraw_owed) return;
  if (!pending_output.empty() && pending_output.size() + bytes.size() > pending_output_limit) {
    // The terminal stopped reading: what it has not taken is given up, and
    // the screen is drawn anew once it takes bytes again (terminal_wait).
    // CAN first ends a sequence it got only in part.
    pending_output.assign(1, '\x18');
    redraw_owed = true;
    flush_pending();
    return;
  }
  pending_output.append(bytes);
  flush_pending();
}

void terminal_say(std::string_view line) {
  if (isatty(STDERR_FILENO) != 1) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return;
  }
  // The terminal may have stopped reading: it gets until the deadline.
  std::fflush(stderr);
  int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags < 0) return;
  if (!(flags & O_NONBLOCK)) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  int64_t deadline = now_ms() + give_back_wait_ms;
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n > 0) {
      line.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    int64_t left = deadline - now_ms();
    if (left <= 0) break;
    pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (!(flags & O_NONBLOCK)) fcntl(STDERR_FILENO, F_SETFL, flags);
}

void terminal_page_rows(int32_t rows) { state.rows_shown.store(rows); }

bool terminal_suspend() {
  // As the terminal's own line discipline would have sent it: the loop
  // gives the terminal back and stops (terminal_wait).
  raise(SIGTSTP);
  return true;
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
  bool output_waits = false;
  {
    std::lock_guard<std::mutex> lock(write_mutex);
    // A redraw that is owed waits for the terminal's room too.
    output_waits = !pending_output.empty() || redraw_owed;
  }
  // The terminal's room for output is waited for with the input and the
  // signals: a terminal that stops reading holds nothing else up.
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                   {state.signal_pipe[0], POLLIN, 0},
                   {output_waits ? STDOUT_FILENO : -1, POLLOUT, 0}};
  int ready = poll(fds, 3, timeout_ms < 0 ? 0 : timeout_ms);
  if (fds[2].revents & POLLOUT) {
    std::lock_guard<std::mutex> lock(write_mutex);
    flush_pending();
    if (pending_output.empty() && redraw_owed) {
      redraw_owed = false;
      result.resized = true;
    }
  }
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
          case SIGTSTP: {
            std::unique_lock<std::mutex> lock(write_mutex);
            if (state.active.load()) give_back_terminal();
            lock.unlock();
            raise(SIGSTOP);
            // Continued: the terminal is ours again, and what it shows is
            // not known.
            lock.lock();
            if (state.active.load()) take_terminal();
            result.resized = true;
            break;
          }
          case SIGCONT: {
            std::lock_guard<std::mutex> lock(write_mutex);
            if (state.active.load()) take_terminal();
            result.resized = true;
            break;
          }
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
