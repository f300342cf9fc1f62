// A plain window that takes its input through the platform layer exactly as
// the program's window does, and writes every event that the platform hands
// over to standard error, one line each:
//   C code down modifiers   character key
//   S key down modifiers    special key
//   P code down             Pause or Break
//   B button state x y      mouse button (W wheel direction x y for a wheel step)
//   R dx dy                 raw mouse movement
//   D path                  a dropped file
//   A answer                the answer of the box that F2 opens (F5: the
//                           same box, announced by "asking" just before)
//   M answer                the answer of the unowned box that F3 opens on
//                           the window thread ("alert" just before)
//   T ticks                 on F4: how often a 10 ms timer has run
//   K c n s ls rs lc rc la ra   on F6: the key states as another thread reads
//                           them: Caps, Num and Scroll Lock toggled, then
//                           left and right Shift, Ctrl and Alt held (0 or 1)
//   X                       the close request (then the probe ends)
// It prints "ready" once the window's input is taken over. Where freeglut's
// own callbacks bring the keys and buttons (Windows), they report the same
// lines.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/window_library.h"

namespace {

void say(const char* format, auto... values) {
  std::fprintf(stderr, format, values...);
  std::fflush(stderr);
}

void on_character(unsigned char key, bool down, int modifiers) {
  say("C %d %d %d\n", key, down ? 1 : 0, modifiers);
}
platform::native_window probe_window = 0;

// F2 opens a Yes/No box owned by the window from another thread, as the
// program's error dialog does; its answer is reported as "A answer".
void open_owned_box(bool announce) {
  std::thread([announce] {
    if (announce) say("asking\n");
    int answer = platform::MessageBoxA(probe_window, "Owned box", "Probe box",
                                       platform::MB_SYSTEMMODAL | platform::MB_YESNO);
    say("A %d\n", answer);
  }).detach();
}

// Counted by a timer that re-arms itself every 10 ms, as the program's
// redisplay timer does.
int timer_ticks = 0;
void on_timer(int) {
  ++timer_ticks;
  platform::schedule_window_timer(10, on_timer, 0);
}

// F3 shows an unowned box on the window thread itself, as an alert raised
// while drawing would be.
void open_alert_here() {
  say("alert\n");
  int answer =
      platform::MessageBoxA(0, "Alert from the window thread", "Probe alert", platform::MB_OK);
  say("M %d\n", answer);
}

void report_key_states() {
  auto toggled = [](int key) { return platform::GetKeyState(key) & 1; };
  auto held = [](int key) { return (platform::GetKeyState(key) & 0x8000) != 0 ? 1 : 0; };
  say("K %d %d %d %d %d %d %d %d %d\n", toggled(platform::VK_CAPITAL),
      toggled(platform::VK_NUMLOCK), toggled(platform::VK_SCROLL), held(platform::VK_LSHIFT),
      held(platform::VK_RSHIFT), held(platform::VK_LCONTROL), held(platform::VK_RCONTROL),
      held(platform::VK_LMENU), held(platform::VK_RMENU));
}

// Before the window exists, as start-up asks: all keys in one question
// (line E), then each on its own (line G); lock bit or held bit, as 0 or 1.
void report_key_states_before_window() {
  const int keys[12] = {platform::VK_CAPITAL,  platform::VK_NUMLOCK, platform::VK_SCROLL,
                        platform::VK_LSHIFT,   platform::VK_RSHIFT,  platform::VK_LCONTROL,
                        platform::VK_RCONTROL, platform::VK_LMENU,   platform::VK_RMENU,
                        platform::VK_SHIFT,    platform::VK_CONTROL, platform::VK_MENU};
  auto bit = [](int i, int16_t state) { return (state & (i < 3 ? 1 : 0x8000)) != 0 ? 1 : 0; };
  int16_t together[12] = {};
  platform::read_key_states(keys, together, 12);
  std::string all = "E", each = "G";
  for (int i = 0; i < 12; ++i) {
    all += bit(i, together[i]) ? " 1" : " 0";
    each += bit(i, platform::GetKeyState(keys[i])) ? " 1" : " 0";
  }
  say("%s\n%s\n", all.c_str(), each.c_str());
}

void on_special(int key, bool down, int modifiers) {
  say("S %d %d %d\n", key, down ? 1 : 0, modifiers);
  if (!down) return;
  if (key == GLUT_KEY_F2 || key == GLUT_KEY_F5) open_owned_box(key == GLUT_KEY_F5);
  if (key == GLUT_KEY_F3) open_alert_here();
  if (key == GLUT_KEY_F4) say("T %d\n", timer_ticks);
  if (key == GLUT_KEY_F6) std::thread(report_key_states).join();
}
void on_pause_break(int32_t code, bool down, int) { say("P %d %d\n", code, down ? 1 : 0); }
void on_button(int button, int state, int x, int y) { say("B %d %d %d %d\n", button, state, x, y); }
void on_wheel(int, int direction, int x, int y) { say("W %d %d %d\n", direction, x, y); }
void on_raw_motion(int32_t dx, int32_t dy) { say("R %d %d\n", dx, dy); }
void on_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) say("D %s\n", p.c_str());
}
void on_display() {
  glClear(GL_COLOR_BUFFER_BIT);
  glutSwapBuffers();
}
void on_close() { platform::detach_program_window(); }
void on_close_request() {
  say("X\n");
  platform::end_process(0);
}

void on_glut_key(unsigned char key, int, int) { on_character(key, true, glutGetModifiers()); }
void on_glut_key_up(unsigned char key, int, int) { on_character(key, false, glutGetModifiers()); }
void on_glut_special(int key, int, int) { on_special(key, true, glutGetModifiers()); }
void on_glut_special_up(int key, int, int) { on_special(key, false, glutGetModifiers()); }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in a plain line feed on every platform.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  platform::prepare_window_system();
  platform::note_display_argument(argc, argv);
  report_key_states_before_window();
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(320, 200);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  glutCreateWindow("Untitled");
  glutDisplayFunc(on_display);
  glutCloseFunc(on_close);
  glutKeyboardFunc(on_glut_key);
  glutKeyboardUpFunc(on_glut_key_up);
  glutSpecialFunc(on_glut_special);
  glutSpecialUpFunc(on_glut_special_up);
  glutMouseFunc(on_button);
  glutMouseWheelFunc(on_wheel);
  platform::window_event_sink sink;
  sink.character = on_character;
  sink.special = on_special;
  sink.pause_break = on_pause_break;
  sink.button = on_button;
  sink.wheel = on_wheel;
  sink.raw_motion = on_raw_motion;
  sink.files_dropped = on_files;
  sink.close_request = on_close_request;
  probe_window = platform::current_window();
  platform::attach_program_window(probe_window, sink);
  platform::schedule_window_timer(10, on_timer, 0);
  say("ready\n");
  platform::run_window_loop();
  return 0;
}
