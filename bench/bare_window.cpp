// The floor under the program's start-up: a freeglut program that opens a
// 640 x 400 window in the program's display mode and draws one frame of
// text, then waits to be ended. bench/startup_probe.cpp times it from exec
// to that frame in the window's pixels.
#include <GL/freeglut.h>

namespace {

void draw() {
  // Blue like no background the server gives a fresh window, so that the
  // probe knows this frame when it sees it.
  glClearColor(0.0f, 0.0f, 170.0f / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 400, 0, -1, 1);
  glColor3f(1.0f, 1.0f, 1.0f);
  glRasterPos2i(8, 44);
  glutBitmapString(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>("Anfangskapital?"));
  glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_MULTISAMPLE);
  glutInitWindowSize(640, 400);
  glutCreateWindow("bare window");
  glutDisplayFunc(draw);
  glutMainLoop();
  return 0;
}
