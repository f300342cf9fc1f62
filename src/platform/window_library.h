// The window library (freeglut) and OpenGL with GLEW, as the code outside
// the platform layer includes them. On Windows they bring in the system's
// own headers, whose macros (IDOK, MB_OK, VK_SHIFT, ...) and names
// (mouse_event) would take over the program's; those are kept out here.
#pragma once

#ifdef _WIN32
#define mouse_event system_mouse_event
#endif

// GLEW comes before every other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <GL/glu.h>

#ifdef _WIN32
#undef mouse_event
#undef IDOK
#undef IDYES
#undef IDNO
#undef MB_OK
#undef MB_YESNO
#undef MB_SYSTEMMODAL
#undef VK_SHIFT
#undef VK_CONTROL
#undef VK_MENU
#undef VK_CAPITAL
#undef VK_NUMLOCK
#undef VK_SCROLL
#undef VK_LSHIFT
#undef VK_RSHIFT
#undef VK_LCONTROL
#undef VK_RCONTROL
#undef VK_LMENU
#undef VK_RMENU
#endif
