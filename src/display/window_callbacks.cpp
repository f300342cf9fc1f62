// Minimal placeholder: replaced by the real window callbacks.
#include "display/window_callbacks.h"
#include <GL/freeglut.h>
#include "display/renderer.h"
#include "keyboard/key_intake.h"
#include "platform/platform.h"
#include "runtime/threads.h"
double display_rate = 60.0;
mouse_queue_state mouse_queue;
void mouse_queue_startup() {}
int32_t redisplay_interval_ms(double rate) {
  int32_t interval = static_cast<int32_t>(1000.0 / rate) - 4;
  return interval > 0 ? interval : 1;
}
void redisplay_timer(int) {
  glutPostRedisplay();
  platform::Sleep(4);
  glutTimerFunc(redisplay_interval_ms(display_rate), redisplay_timer, 0);
}
void on_reshape(int w, int h) { renderer.client_width = w; renderer.client_height = h; }
void mouse_button(int, int, int, int) {}
void mouse_motion(int, int) {}
void mouse_wheel(int, int, int, int) {}
int32_t window_event_hook(int32_t type, int32_t a, int32_t b, void*) {
  if (type == 1) { close_requested.fetch_or(1); return 0; }
  if (type == 2) return window_event_hook_key(a, b);
  return -1;
}
static void on_close() { window_event_hook(1, 0, 0, nullptr); }
static void on_key(unsigned char k, int, int) { character_key(k, 1); }
static void on_key_up(unsigned char k, int, int) { character_key(k, 0); }
static void on_special(int k, int, int) { special_key(k, 1); }
static void on_special_up(int k, int, int) { special_key(k, 0); }
void register_window_callbacks() {
  glutDisplayFunc(render_frame);
  glutTimerFunc(8, redisplay_timer, 0);
  glutKeyboardFunc(on_key);
  glutKeyboardUpFunc(on_key_up);
  glutSpecialFunc(on_special);
  glutSpecialUpFunc(on_special_up);
  glutMouseFunc(mouse_button);
  glutMotionFunc(mouse_motion);
  glutPassiveMotionFunc(mouse_motion);
  glutReshapeFunc(on_reshape);
  glutMouseWheelFunc(mouse_wheel);
  glutCloseFunc(on_close);
}
