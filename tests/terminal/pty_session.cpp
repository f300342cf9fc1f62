/*
 * Runs a program on a pseudo-terminal and plays the terminal for it, with libvterm keeping the
 * picture of the screen. The constructor forks the program; from then on pump alone reads its
 * output and its error pipe, and passes the output through feed_terminal to libvterm. Nothing runs
 * in the background, so the screen and the collected text move on only while a call pumps, as the
 * waits do. The parent keeps the slave end open as well, which lets it inspect the modes and flags
 * the program sets.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Encodes one code point in one to three bytes: U+00E4 becomes C3 A4, U+20AC becomes E2 82 AC.
std::string utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

// Delegates with the two sizes filled in, so the other options keep their defaults.
pty_session::pty_session(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         int rows, int columns)
    : pty_session(args, env, [&] {
        pty_options options;
        options.rows = rows;
        options.columns = columns;
        return options;
      }()) {}

pty_session::pty_session(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const pty_options& options)
    : rows_(options.rows), columns_(options.columns) {
  int rows = options.rows, columns = options.columns;
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::string slave_name = ptsname(master_);
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process itself.
  slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  // Taken before the fork, while the program cannot have changed anything yet.
  tcgetattr(slave_, &modes_before_);
  // The size told to the program may differ from the one libvterm draws with; 0 means the same.
  winsize size{static_cast<unsigned short>(options.told_rows ? options.told_rows : rows),
               static_cast<unsigned short>(options.told_columns ? options.told_columns : columns),
               0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  int output_fd = -1;
  if (!options.output_file.empty()) {
    output_fd = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output_fd < 0) throw std::runtime_error("cannot open " + options.output_file);
  }
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("no pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // has to come before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(output_fd >= 0 ? output_fd : slave_, 1);
    dup2(options.errors_to_terminal ? slave_ : err_pipe[1], 2);
    // Runs after the dup2 calls, which still need these descriptors. A master end left open in the
    // program would keep the terminal from hanging up when the parent closes its own.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    unsetenv("DISPLAY");
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      std::string name = e.substr(0, eq), value = e.substr(eq + 1);
      // An empty value removes the variable: "DISPLAY=" leaves the program without DISPLAY rather
      // than with an empty one.
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent; 127 is the shell's status for a command it cannot find.
    _exit(127);
  }
  close(err_pipe[1]);
  if (output_fd >= 0) close(output_fd);
  error_pipe_ = err_pipe[0];
  // pump reads until nothing is left, which on a blocking descriptor would hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(error_pipe_, F_SETFL, fcntl(error_pipe_, F_GETFL) | O_NONBLOCK);
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer and not a copy. It also keeps this, so the object
  // must stay at its address.
  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = on_settermprop;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, options.alternate_screen ? 1 : 0);
  alternate_screen_kept_ = options.alternate_screen;
  vterm_screen_reset(screen_, 1);
}

pty_session::~pty_session() {
  // A program already waited for is left alone, since its process id may belong to another by now.
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (vt_) vterm_free(vt_);
  for (int fd : {master_, slave_, error_pipe_})
    if (fd >= 0) close(fd);
}

int pty_session::on_settermprop(VTermProp prop, VTermValue* value, void* self) {
  auto* s = static_cast<pty_session*>(self);
  if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) s->alternate_screen_ = value->boolean;
  return 1;
}

void pty_session::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) {
      // The terminal's input queue is full. The program may itself be stuck writing output, so
      // reading that output is what lets it get back to its input.
      pump(10);
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void pty_session::paste(std::string_view text) {
  // What the terminal would have answered so far was never sent: only the
  // markers go out.
  char reply[256];
  while (vterm_output_read(vt_, reply, sizeof reply) > 0) {
  }
  // libvterm produces the markers only if the program has turned bracketed paste on; otherwise n
  // is 0 and the bare text goes out.
  vterm_keyboard_start_paste(vt_);
  size_t n = vterm_output_read(vt_, reply, sizeof reply);
  send(std::string_view(reply, n));
  send(text);
  vterm_keyboard_end_paste(vt_);
  n = vterm_output_read(vt_, reply, sizeof reply);
  send(std::string_view(reply, n));
}

void pty_session::pump(int timeout_ms) {
  // poll skips a negative descriptor, so with reading_ off the output stays in the terminal, as
  // with a terminal that has stopped reading.
  pollfd fds[2] = {{reading_ ? master_ : -1, POLLIN, 0}, {error_pipe_, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return;
  char buffer[8192];
  ssize_t n;
  while (reading_ && master_ >= 0 && (n = read(master_, buffer, sizeof buffer)) > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    feed_terminal(buffer, static_cast<size_t>(n));
  }
  while ((n = read(error_pipe_, buffer, sizeof buffer)) > 0)
    error_.append(buffer, static_cast<size_t>(n));
}

void pty_session::feed_terminal(const char* bytes, size_t length) {
  if (alternate_screen_kept_) {
    vterm_input_write(vt_, bytes, length);
    return;
  }
  // Without an alternate screen the switching sequences are cut out before libvterm sees them.
  // output_ still has them, since pump stores the raw bytes first.
  static const char* const ignored[] = {"\x1b[?1049h", "\x1b[?1049l", "\x1b[?1047h",
                                        "\x1b[?1047l", "\x1b[?47h",   "\x1b[?47l"};
  std::string text = held_ + std::string(bytes, length);
  held_.clear();
  for (const char* sequence : ignored)
    for (size_t at; (at = text.find(sequence)) != std::string::npos;)
      text.erase(at, std::strlen(sequence));
  // A sequence cut between two reads waits for its rest.
  size_t escape = text.rfind('\x1b');
  // Each ignored sequence has its one ESC at the start, so only the last ESC can begin a cut one.
  // If a read ends in ESC [?10, that tail is held, and a next read starting with 49h completes it.
  if (escape != std::string::npos) {
    std::string tail = text.substr(escape);
    for (const char* sequence : ignored)
      if (tail.size() < std::strlen(sequence) && std::string(sequence).rfind(tail, 0) == 0) {
        held_ = tail;
        text.erase(escape);
        break;
      }
  }
  vterm_input_write(vt_, text.data(), text.size());
}

bool pty_session::wait_for(const std::function<bool()>& condition, int deadline_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump(20);
  }
  return true;
}

// Compares the whole row, not a part of it; text must have no trailing spaces, because row strips
// them.
bool pty_session::wait_for_text(int r, const std::string& text, int deadline_ms) {
  return wait_for([&] { return row(r) == text; }, deadline_ms);
}

VTermScreenCell pty_session::cell(int r, int c) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
  return cell;
}

std::string pty_session::row(int r) const {
  std::string text;
  for (int c = 0; c < columns_; ++c) {
    VTermScreenCell x = cell(r, c);
    // A cell never written holds 0 and reads as a space. Only the first character of a cell is
    // taken, so combining marks are left out.
    text += x.chars[0] == 0 ? std::string(" ") : utf8(x.chars[0]);
  }
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string pty_session::screen() const {
  std::string s;
  for (int r = 0; r < rows_; ++r) s += std::to_string(r) + "|" + row(r) + "\n";
  return s;
}

VTermPos pty_session::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

void pty_session::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  // A changed size makes the kernel send SIGWINCH to the terminal's foreground process group.
  ioctl(master_, TIOCSWINSZ, &size);
}

int pty_session::wait_exit(int deadline_ms) {
  // A process can be waited for only once, so later calls get the stored status.
  if (exited_) return status_;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      // Collects what the program wrote just before it ended.
      pump(0);
      // A death by signal is reported as a shell does: SIGKILL, number 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() > end) return -1;
    // Keeps reading, or a program blocked on a full terminal would never reach its end.
    pump(10);
  }
}

void pty_session::signal(int number) { kill(pid_, number); }

bool pty_session::stopped() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may contain some itself, so the last one is
  // searched for; the state letter follows after a space.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

bool pty_session::output_full() const {
  pollfd fd = {slave_, POLLOUT, 0};
  return poll(&fd, 1, 0) == 0;
}

void pty_session::fill_output() {
  // A description of our own: the program's must stay as it is.
  int fd = open(ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  const char bytes[256] = {};
  // A block may be refused while a little room is left; single bytes then use it up.
  for (size_t size : {sizeof bytes, size_t{1}})
    while (write(fd, bytes, size) > 0) {
    }
  close(fd);
}

bool pty_session::non_blocking() const {
  // The program's descriptors came from slave_ by fork and dup2 and share its open file
  // description, so a flag set by the program shows here.
  int flags = slave_ >= 0 ? fcntl(slave_, F_GETFL) : -1;
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

long pty_session::peak_memory_kib() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  // A process that has ended but was not waited for has no such line, which gives -1 as well.
  return -1;
}

termios pty_session::modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

std::string pty_session::error_output() {
  pump(0);
  return error_;
}

void pty_session::close_terminal() {
  close(slave_);
  slave_ = -1;
  // Closing the master hangs up the terminal: the program gets SIGHUP as its session leader. The
  // -1 keeps pump and the destructor off the closed descriptors.
  close(master_);
  master_ = -1;
}

bool same_modes(const termios& a, const termios& b) {
  // Compared field by field, because a memcmp of the whole struct would also take in padding and
  // the line speeds.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
