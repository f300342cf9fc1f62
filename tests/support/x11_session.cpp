/*
 * Drives the program under test on a private X display as a user would. xvfb_server::start() gives
 * the display name that program_session::start() takes; the latter forks the program, opens a
 * separate connection for the test and polls until the main window shows. Its window and display
 * then serve the key, title and pixel methods, which read the screen by grabbing pixels and
 * decoding them. Timed waits share one pace factor, which a slow start raises for the waits that
 * begin after it. In both structs pid is above 0 only while a child is still to be reaped.
 */
#include "x11_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "child_guard.h"

#ifndef ZW_PROGRAM_PATH
#define ZW_PROGRAM_PATH "zukunftswert"
#endif

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Xlib's default handler ends the process on a protocol error. With this one a request on a window
// that has just vanished merely fails, and the caller sees it in the return value.
int quiet_x_error(Display*, XErrorEvent*) { return 0; }

Display* as_display(void* d) { return static_cast<Display*>(d); }

// The first start of the program in this binary, and how much slower than
// an idle machine's the starts are. Every start measures the pace again: a
// machine that gets busy later gives the later waits more time (the pace
// never drops within a binary, so a wait already begun keeps its time).
std::atomic<bool> start_tried{false};
std::atomic<int> first_start{0};
std::atomic<int> pace{1};

// An idle machine shows the native window within about a second, and the
// Windows program under wine, its session already up, within about five.
void measure_start(int ms, bool under_wine) {
  int expected = 0;
  // Succeeds only while the value is still 0, so later starts leave the first one's time alone.
  first_start.compare_exchange_strong(expected, ms);
  const int idle_ms = under_wine ? 5000 : 1000;
  // Rounds up to whole multiples of the idle time, from 1 to 10. A native start of 2300 ms gives
  // (2300 + 999) / 1000 = 3, and a wine start of 12000 ms gives (12000 + 4999) / 5000 = 3.
  const int now = std::clamp((ms + idle_ms - 1) / idle_ms, 1, 10);
  int before = pace.load();
  // Raises the pace without ever lowering it. A failed exchange loads the current value into
  // before, so the loop ends as soon as another thread has stored an equal or higher pace.
  while (now > before && !pace.compare_exchange_weak(before, now)) {
  }
}

}  // namespace

int patience_ms(int idle_ms) { return idle_ms * pace.load(); }

int first_start_ms() { return first_start.load(); }

bool wait_patiently(const std::function<bool()>& done, int timeout_ms) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(timeout_ms));
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    sleep_ms(30);
  }
  // Catches a condition that came true during the last sleep; with a time of 0 it is the only
  // look.
  return done();
}

std::string program_under_test() {
  // Another build of the program can be put to the same tests.
  const char* other = std::getenv("ZW_PROGRAM_UNDER_TEST");
  // A variable that is set but empty counts as not set.
  return other != nullptr && *other ? other : ZW_PROGRAM_PATH;
}

bool is_windows_program(const std::string& program) {
  // The ending is compared case by case, so "a.EXE" does not count, and a bare ".exe" is too
  // short.
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string program_file_name() {
  std::string path = program_under_test();
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

::testing::AssertionResult xvfb_server::start() {
  // The handler holds for the whole process, so it also covers the connections that
  // program_session opens later.
  XSetErrorHandler(quiet_x_error);
  // Taken before the fork, as getpid() in the child would give the child's own number.
  const pid_t parent = getpid();
  std::string seen;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The server picks a free display number itself and tells it through
    // the pipe once it listens: no race with another server for a number.
    int told[2];
    // Both ends close by themselves when the child runs Xvfb, which is left with just the copy
    // made as descriptor 3.
    if (pipe2(told, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "no pipe for Xvfb";
    pid = fork();
    if (pid == 0) {
      child_after_fork(parent);
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 2);
      dup2(told[1], 3);  // without close-on-exec
      // Without auto-repeat: a test stalled by a busy machine between the
      // press and the release of a tap must not type the key again.
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", "-r", static_cast<char*>(nullptr));
      // Reached only when exec failed. _exit() skips the exit handlers and buffered output that
      // the child copied from the test.
      _exit(127);
    }
    // With this end still open here, the read below could never report that the server has ended.
    close(told[1]);
    guard_child(pid);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(30000));
    std::string said;
    // The newline marks the number as complete. If "1" and "02\n" arrive in two reads, stopping
    // after the first would lead to display :1 instead of :102.
    while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{told[0], POLLIN, 0};
      // Waits in slices of 50 ms, so that the deadline is checked even when the server says
      // nothing.
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[32];
      const ssize_t n = read(told[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the server ended
      said.append(buffer, static_cast<size_t>(n));
    }
    close(told[0]);
    if (said.find('\n') != std::string::npos) {
      number = std::atoi(said.c_str());
      name = ":" + std::to_string(number);
      // A trial connection shows that the server accepts clients. It is closed at once, since each
      // session opens its own.
      Display* d = XOpenDisplay(name.c_str());
      if (d) {
        XCloseDisplay(d);
        return ::testing::AssertionSuccess();
      }
      seen += " Xvfb " + name + " took no connection;";
    } else {
      seen += " Xvfb named no display within the time;";
    }
    // Reaps this attempt's server before the next fork overwrites pid.
    stop();
  }
  return ::testing::AssertionFailure() << "no private Xvfb display could be started:" << seen;
}

void xvfb_server::stop() {
  // A pid of 0 must not reach kill(), which would then signal the test's whole process group. The
  // check also makes a second stop(), such as the destructor's, do nothing.
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
    unguard_child(pid);
    pid = 0;
  }
}

::testing::AssertionResult program_session::start(const std::string& program,
                                                  const std::string& display_name,
                                                  const std::vector<std::string>& args) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return ::testing::AssertionFailure() << "no pipe for standard error";
  under_wine = is_windows_program(program);
  const pid_t parent = getpid();
  // Read before the fork, so the measured start includes creating the process and, for a Windows
  // program, wine's own start.
  const auto began = std::chrono::steady_clock::now();
  pid = fork();
  if (pid == 0) {
    child_after_fork(parent);
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    if (set_display_variable)
      setenv("DISPLAY", display_name.c_str(), 1);
    else
      unsetenv("DISPLAY");
    unsetenv("ZUKUNFTSWERT_ZOOM");
    unsetenv("GDK_SCALE");
    // Comes after the lines that unset variables, so an entry here can bring a zoom variable back.
    // putenv() keeps the pointer instead of copying, which works because the child's copy of the
    // strings lasts until exec.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    // The Windows program runs under wine, in the prefix that the
    // environment names.
    const bool windows_program = is_windows_program(program);
    if (windows_program) argv.push_back(const_cast<char*>("wine"));
    // Under wine the host's GL driver draws for the Windows one; it should
    // not bring threads that Windows' driver lacks (the Linux program turns
    // the same shader cache off itself).
    if (windows_program) setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // For a Windows program the list becomes "wine", program, arguments, null. The pointers refer
    // to the callers' strings, which stay unchanged until exec.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (windows_program)
      execvp("wine", argv.data());
    else
      execv(program.c_str(), argv.data());
    _exit(127);
  }
  guard_child(pid);
  close(err_pipe[1]);
  stderr_fd = err_pipe[0];
  // stderr_so_far() and wait_exit() read until nothing is left; on a blocking pipe they would hang
  // while the program runs but is silent.
  fcntl(stderr_fd, F_SETFL, O_NONBLOCK);
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed for " << program;
  // Opened after the fork, so the child does not inherit the connection.
  display = XOpenDisplay(display_name.c_str());
  if (!display)
    return ::testing::AssertionFailure() << "the test could not open the display " << display_name;
  // The first start sets the pace for the rest and gets all the time it
  // needs within reason.
  const bool first = !start_tried.exchange(true);
  // At pace 2 a later start gets 16000 ms natively and 80000 ms under wine.
  const int limit_ms = first ? 60000 : patience_ms(under_wine ? 40000 : 8000);
  const auto deadline = began + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // With a time of 0 this is a single look, so an early end of the program is noticed between
    // looks.
    window = find_window("Untitled", 0);
    if (window != 0) {
      measure_start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count()),
                    under_wine);
      return ::testing::AssertionSuccess();
    }
    // A program that has ended is reaped here, which sets pid to 0; the failure message below
    // tells the two cases apart by that.
    if (wait_exit(0)) break;
    sleep_ms(20);
  }
  auto failure = ::testing::AssertionFailure();
  failure << "no window titled \"Untitled\" was shown by " << program << " on " << display_name;
  if (pid == 0) {
    failure << ": the program ended first, with status " << exit_status << " and signal "
            << exit_signal;
  } else {
    failure << " within " << limit_ms << " ms"
            << (first ? " (the first start)"
                : first_start_ms()
                    ? " (the first start took " + std::to_string(first_start_ms()) + " ms)"
                    : " (no start has shown its window)")
            << "; the program still runs";
  }
  failure << "; standard error: \"" << stderr_so_far() << "\"";
  return failure;
}

// Searches depth first, the window itself before its children, and returns the first whose name
// equals the title exactly, or 0. A window that disappears during the search only fails its own
// queries.
static unsigned long search_title(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = search_title(d, children[i], title);
  if (children) XFree(children);
  return found;
}

unsigned long program_session::find_window(const std::string& title, int timeout_ms) {
  Display* d = as_display(display);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms(timeout_ms));
  for (;;) {
    unsigned long w = search_title(d, DefaultRootWindow(d), title);
    if (w) {
      XWindowAttributes a;
      // A window can carry its title before it is mapped, and its pixels can't be grabbed until it
      // is viewable.
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    // Checked after the look, so even a time of 0 looks once.
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    sleep_ms(20);
  }
}

std::string program_session::window_title(unsigned long w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(as_display(display), w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

bool program_session::client_size(unsigned long w, int& width, int& height) {
  XWindowAttributes a;
  // On failure width and height keep the caller's values.
  if (!XGetWindowAttributes(as_display(display), w, &a)) return false;
  width = a.width;
  height = a.height;
  return true;
}

void program_session::move_to_origin(unsigned long w) {
  Display* d = as_display(display);
  XMoveWindow(d, w, 0, 0);
  // XSync() returns once the server has handled the move; the pause then gives the program time to
  // react to it.
  XSync(d, False);
  sleep_ms(50);
}

std::vector<uint32_t> program_session::grab(unsigned long w, int& width, int& height) {
  if (!client_size(w, width, height)) return {};
  return grab_region(w, 0, 0, width, height);
}

std::vector<uint32_t> program_session::grab_region(unsigned long w, int x0, int y0, int width,
                                                   int height) {
  Display* d = as_display(display);
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(d, w, x0, y0, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  // Pixel (x, y) is stored at y * width + x: in a 640 wide grab, (3, 2) is at 1283.
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[y * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

decoded_screen program_session::screen() {
  int width = 0, height = 0;
  std::vector<uint32_t> px = grab(window, width, height);
  // When the size was read but the image was not, grab() returns no pixels beside a nonzero size,
  // and the counts differ.
  if (px.size() != static_cast<size_t>(width) * height) {
    decoded_screen result;
    result.problem = "the window's " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels could not be read (XGetImage failed)";
    return result;
  }
  return decode_screen(px, width, height);
}

std::string program_session::screen_row(int r) {
  int width = 0, height = 0;
  // 25 rows of 16 pixels make 400, and 80 columns of 8 make 640, the least size that holds a
  // screen.
  if (r < 1 || r > 25 || !client_size(window, width, height) || width < 640 || height < 400)
    return std::string();
  const int zoom = window_zoom(width, height);
  // Row 3 at zoom 2 starts at pixel line (3 - 1) * 16 * 2 = 64 and is 32 lines high.
  std::vector<uint32_t> px = grab_region(window, 0, (r - 1) * 16 * zoom, width, 16 * zoom);
  if (px.size() != static_cast<size_t>(width) * 16 * zoom) return std::string();
  int cursor_column = 0;
  std::string text = decode_row(px.data(), width, zoom, cursor_column);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

::testing::AssertionResult program_session::wait_for_row(int r, const std::string& text,
                                                         int timeout_ms) {
  // Fixed once, so the failure message names the limit that was applied even if the pace rises
  // meanwhile.
  const int limit_ms = patience_ms(timeout_ms);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  decoded_screen seen;
  for (;;) {
    seen = screen();
    if (seen.row(r) == text) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) break;
    sleep_ms(40);
  }
  return ::testing::AssertionFailure() << "row " << r << " did not read \"" << text << "\" within "
                                       << limit_ms << " ms; the last screen read:\n"
                                       << seen.text();
}

// A WM_PROTOCOLS message, as a window manager sends it to a client window.
static void send_wm_protocol(Display* d, Window w, Atom protocol) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(protocol);
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(d, w, False, NoEventMask, &e);
}

void program_session::focus(unsigned long w) {
  Display* d = as_display(display);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  // The display has no window manager, so the test plays its part: a
  // window that takes part in giving the focus (WM_TAKE_FOCUS among its
  // protocols, as wine's windows have) is told that it has it. Wine makes
  // its window the one in front only then; with the X focus alone it
  // drops the keys as soon as the focus has once been elsewhere.
  Atom* protocols = nullptr;
  int count = 0;
  const Atom take_focus = XInternAtom(d, "WM_TAKE_FOCUS", False);
  bool takes_focus = false;
  if (XGetWMProtocols(d, w, &protocols, &count)) {
    for (int i = 0; i < count; ++i) takes_focus = takes_focus || protocols[i] == take_focus;
    XFree(protocols);
  }
  if (takes_focus) send_wm_protocol(d, w, take_focus);
  XSync(d, False);
}

void program_session::key(const std::string& keysym_name, bool down) {
  Display* d = as_display(display);
  KeySym sym = XStringToKeysym(keysym_name.c_str());
  KeyCode code = XKeysymToKeycode(d, sym);
  // No key of the current layout produces this keysym, so nothing is sent.
  if (code == 0) return;
  // The last argument is a delay in milliseconds; CurrentTime is 0, so the event comes at once.
  XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
  XFlush(d);
}

void program_session::tap(const std::string& keysym_name) {
  key(keysym_name, true);
  key(keysym_name, false);
  // Waits until the server has processed both events, which does not mean that the program has
  // read them.
  XSync(as_display(display), False);
}

void program_session::tap_with(const std::string& modifier, const std::string& keysym_name) {
  key(modifier, true);
  tap(keysym_name);
  key(modifier, false);
  XSync(as_display(display), False);
}

void program_session::type(const std::string& text, int delay_ms) {
  Display* d = as_display(display);
  for (char c : text) {
    char name[2] = {c, 0};
    // Letters and digits are their own keysym names; the characters in the switch need the names X
    // gives them.
    std::string keysym_name = name;
    switch (c) {
      case ' ': keysym_name = "space"; break;
      case ',': keysym_name = "comma"; break;
      case '.': keysym_name = "period"; break;
      case '-': keysym_name = "minus"; break;
      case '+': keysym_name = "plus"; break;
      case '&': keysym_name = "ampersand"; break;
      case '"': keysym_name = "quotedbl"; break;
      case '\n': keysym_name = "Return"; break;
      case '\b': keysym_name = "BackSpace"; break;
      default: break;
    }
    KeySym sym = XStringToKeysym(keysym_name.c_str());
    KeyCode code = XKeysymToKeycode(d, sym);
    // Shift is needed when the key gives the keysym only on its second level. On a US layout "A"
    // shares its key with "a", so Shift is held around the tap; "a" is on the first level and goes
    // without.
    bool shifted = code != 0 && XkbKeycodeToKeysym(d, code, 0, 0) != sym &&
                   XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    if (shifted) key("Shift_L", true);
    tap(keysym_name);
    if (shifted) key("Shift_L", false);
    XSync(d, False);
    sleep_ms(delay_ms);
  }
}

void program_session::send_delete_window(unsigned long w) {
  Display* d = as_display(display);
  // This only asks the window to close; the program decides what to do, and wait_exit() tells
  // whether it ended.
  send_wm_protocol(d, w, XInternAtom(d, "WM_DELETE_WINDOW", False));
  XFlush(d);
}

const std::string& program_session::stderr_so_far() {
  char buffer[4096];
  ssize_t n;
  // Stops at the end of the pipe or when nothing is waiting. The text only grows during a run, and
  // the returned reference shows later additions as well.
  while (stderr_fd >= 0 && (n = read(stderr_fd, buffer, sizeof buffer)) > 0)
    stderr_text.append(buffer, n);
  return stderr_text;
}

void program_session::release_display() {
  if (display) XCloseDisplay(as_display(display));
  display = nullptr;
}

bool program_session::wait_exit(int timeout_ms) {
  // A time of 0 makes a single look without waiting. At pace 2, 1000 ms become 2000 natively and
  // 6000 under wine.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(timeout_ms > 0 ? ending_allowance_ms(timeout_ms) : 0);
  char buffer[4096];
  for (;;) {
    // Emptying the pipe in every round matters: a program that fills it would block while writing
    // and never end.
    ssize_t n;
    while ((n = read(stderr_fd, buffer, sizeof buffer)) > 0) stderr_text.append(buffer, n);
    int status;
    // Once the program is reaped, the pipe is read again for what was written between the last
    // read and the end.
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      while ((n = read(stderr_fd, buffer, sizeof buffer)) > 0) stderr_text.append(buffer, n);
      // Only one of the two applies. After a signal exit_status keeps its -1, and after a normal
      // end exit_signal keeps its 0.
      if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) exit_signal = WTERMSIG(status);
      unguard_child(pid);
      pid = 0;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    sleep_ms(5);
  }
}

// Leaves exit_status and exit_signal as they are, so a killed program does not show up there.
void program_session::kill_now() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    unguard_child(pid);
    pid = 0;
  }
}

// The settings environment and set_display_variable survive and apply to the next start too.
void program_session::end_all() {
  kill_now();
  if (stderr_fd >= 0) close(stderr_fd);
  stderr_fd = -1;
  release_display();
  stderr_text.clear();
  window = 0;
  exit_status = -1;
  exit_signal = 0;
}

program_session::~program_session() { end_all(); }

void cover_and_uncover(program_session& s, int width, int height) {
  Display* d = as_display(s.display);
  XSetWindowAttributes attributes;
  // Has the server map the window directly, without passing the request to a window manager.
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window cover =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, cover);
  XSync(d, False);
  // Leaves the cover up for a moment; destroying it then makes the server send Expose events for
  // the uncovered area.
  sleep_ms(200);
  XDestroyWindow(d, cover);
  XSync(d, False);
}
