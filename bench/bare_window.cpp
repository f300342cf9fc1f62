// The floor under the program's start-up: a freeglut program that opens a
// 640 x 400 window in the program's display mode and draws one frame of
// text, then waits to be ended. bench/startup_probe.cpp times it from exec
// to that frame in the window's pixels.
//
// With --texture the frame is one 640 x 400 texture drawn over the window,
// the way the program's renderer shows its frames: what the GL driver asks
// for that path on its first frame (the texture's upload and the shader
// that samples it).
#include <GL/freeglut.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool textured = false;

// Blue like no background the server gives a fresh window, so that the
// probe knows this frame when it sees it, with white text on it.
constexpr uint32_t blue_bgra = 0xFF0000AA;

void draw_text() {
  glClearColor(0.0f, 0.0f, 170.0f / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(1.0f, 1.0f, 1.0f);
  glRasterPos2i(8, 44);
  glutBitmapString(GLUT_BITMAP_8_BY_13, reinterpret_cast<const unsigned char*>("Anfangskapital?"));
}

void draw_texture() {
  // Stripes where the text would be: enough white for the probe to see.
  std::vector<uint32_t> pixels(640 * 400, blue_bgra);
  for (int y = 34; y < 46; ++y)
    for (int x = 8; x < 8 + 15 * 8; x += 2) pixels[y * 640 + x] = 0xFFFFFFFF;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 640, 400, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(640, 0);
  glTexCoord2f(1, 1);
  glVertex2f(640, 400);
  glTexCoord2f(0, 1);
  glVertex2f(0, 400);
  glEnd();
}

void draw() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 400, 0, -1, 1);
  if (textured)
    draw_texture();
  else
    draw_text();
  glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  textured = argc > 1 && std::strcmp(argv[1], "--texture") == 0;
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(640, 400);
  glutCreateWindow("bare window");
  glutDisplayFunc(draw);
  glutMainLoop();
  return 0;
}
