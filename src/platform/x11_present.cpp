// Showing a part of the drawing in the window on X11: GLX_MESA_copy_sub_buffer
// copies a rectangle of the back buffer to the window and leaves the back
// buffer as it was, so that the next drawing need only touch what changed.
// A software GL driver draws and copies every pixel of the window on a full
// swap: for a blinking cursor, a part of a few hundred pixels does instead.
#include <GL/glx.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

using copy_sub_buffer_call = void (*)(Display*, GLXDrawable, int, int, int, int);

// Looked up once, on the thread that draws.
copy_sub_buffer_call copy_sub_buffer() {
  static const copy_sub_buffer_call call = []() -> copy_sub_buffer_call {
    Display* d = glXGetCurrentDisplay();
    if (d == nullptr) return nullptr;
    const char* extensions = glXQueryExtensionsString(d, DefaultScreen(d));
    if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr)
      return nullptr;
    return reinterpret_cast<copy_sub_buffer_call>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  }();
  return call;
}

}  // namespace

bool present_window_part(int x, int y, int width, int height) {
  copy_sub_buffer_call call = copy_sub_buffer();
  Display* d = glXGetCurrentDisplay();
  GLXDrawable drawable = glXGetCurrentDrawable();
  if (call == nullptr || d == nullptr || drawable == 0) return false;
  call(d, drawable, x, y, width, height);
  return true;
}

}  // namespace platform
