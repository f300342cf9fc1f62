// What the Windows platform files share about the program window.
#pragma once
#include <windows.h>

namespace platform {

// The program window once it exists (null before and after).
HWND watched_program_window();

}  // namespace platform
