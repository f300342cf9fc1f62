// A plain window that takes its input through the platform layer exactly as
// the program's window does, and writes every event that the platform hands
// over to standard error, one line each:
//   C code down modifiers   character key
//   S key down modifiers    special key
//   P code down             Pause or Break
//   B button state x y      mouse button (W wheel direction x y for a wheel step)
//   R dx dy                 raw mouse movement
//   D path                  a dropped file
//   A answer                the answer of the box that F2 opens
// It prints "ready" once the window's input is taken over.
#include <GL/freeglut.h>
#include <GL/glx.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

void say(const char* format, auto... values) {
  std::fprintf(stderr, format, values...);
  std::fflush(stderr);
}

void on_character(unsigned char key, bool down, int modifiers) {
  say("C %d %d %d\n", key, down ? 1 : 0, modifiers);
}
unsigned long probe_window = 0;

// F2 opens a Yes/No box owned by the window from another thread, as the
// program's error dialog does; its answer is reported as "A answer".
void open_owned_box() {
  std::thread([] {
    int answer = platform::MessageBoxA(probe_window, "Owned box", "Probe box",
                                       platform::MB_SYSTEMMODAL | platform::MB_YESNO);
    say("A %d\n", answer);
  }).detach();
}

void on_special(int key, bool down, int modifiers) {
  say("S %d %d %d\n", key, down ? 1 : 0, modifiers);
  if (key == GLUT_KEY_F2 && down) open_owned_box();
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

}  // namespace

int main(int argc, char** argv) {
  platform::note_display_argument(argc, argv);
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
  glutInitWindowSize(320, 200);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
  glutCreateWindow("Untitled");
  glutDisplayFunc(on_display);
  glutCloseFunc(on_close);
  platform::window_event_sink sink;
  sink.character = on_character;
  sink.special = on_special;
  sink.pause_break = on_pause_break;
  sink.button = on_button;
  sink.wheel = on_wheel;
  sink.raw_motion = on_raw_motion;
  sink.files_dropped = on_files;
  probe_window = static_cast<unsigned long>(glXGetCurrentDrawable());
  platform::attach_program_window(probe_window, sink);
  say("ready\n");
  platform::run_window_loop();
  return 0;
}
