// The program window on Windows: the real message box and key states, and
// the window procedure of freeglut's window subclassed for
// what freeglut does not report (the close request, Pause and Break, raw
// mouse movement, dropped files). Keys, buttons and motion come through
// freeglut's own callbacks, which hand them over as the program expects
// them here.

// windows.h first: the system's other headers build on it.
#include <windows.h>

#include <shellapi.h>

// GLEW comes before every other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
#include "platform/private/win32_window_system.h"
#include "platform/terminal_io.h"

namespace platform {

namespace {

constexpr int32_t pause_code = 100019;
constexpr int32_t break_code = 100318;

struct window_watch {
  std::atomic<HWND> window{nullptr};
  WNDPROC library_procedure = nullptr;
  window_event_sink sink;
  bool size_fixed = true;
};
window_watch watch;

// The hidden caret at the input point. A caret belongs to the window with
// the focus: it is made when the focus comes and destroyed when it goes,
// and never shown (the frame draws the cursor).
struct input_point {
  RECT cell{0, 0, 0, 0};
  bool made = false;
  SIZE made_size{0, 0};
  POINT placed{-1, -1};
};
input_point caret;

void place_caret(HWND window) {
  const RECT& c = caret.cell;
  SIZE size{c.right - c.left, c.bottom - c.top};
  if (size.cx <= 0 || size.cy <= 0 || GetFocus() != window) {
    if (caret.made) DestroyCaret();
    caret.made = false;
    return;
  }
  if (!caret.made || size.cx != caret.made_size.cx || size.cy != caret.made_size.cy) {
    if (caret.made) DestroyCaret();
    caret.made = CreateCaret(window, nullptr, size.cx, size.cy) != 0;
    caret.made_size = size;
    caret.placed = POINT{-1, -1};
  }
  if (caret.made && (caret.placed.x != c.left || caret.placed.y != c.top)) {
    SetCaretPos(c.left, c.top);
    caret.placed = POINT{c.left, c.top};
  }
}

int held_modifiers() {
  auto held = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
  return (held(VK_SHIFT) ? GLUT_ACTIVE_SHIFT : 0) | (held(VK_CONTROL) ? GLUT_ACTIVE_CTRL : 0) |
         (held(VK_MENU) ? GLUT_ACTIVE_ALT : 0);
}

void deliver_raw_input(HRAWINPUT input) {
  RAWINPUT raw;
  UINT size = sizeof raw;
  if (GetRawInputData(input, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) ==
      static_cast<UINT>(-1))
    return;
  if (raw.header.dwType != RIM_TYPEMOUSE) return;
  const RAWMOUSE& m = raw.data.mouse;
  if ((m.usFlags & MOUSE_MOVE_ABSOLUTE) != 0) return;
  if (m.lLastX == 0 && m.lLastY == 0) return;
  if (watch.sink.raw_motion) watch.sink.raw_motion(m.lLastX, m.lLastY);
}

void deliver_drop(HDROP drop) {
  std::vector<std::string> paths;
  UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    std::string path(length + 1, '\0');
    DragQueryFileA(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(path);
  }
  // The paths are ours now; the system's handle is finished at once.
  DragFinish(drop);
  if (watch.sink.files_dropped) watch.sink.files_dropped(paths);
}

// The outer frame that gives the windowed client area.
SIZE frame_for_client(HWND window) {
  const client_size size = windowed_client_size();
  RECT r{0, 0, size.width, size.height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  return SIZE{r.right - r.left, r.bottom - r.top};
}

LRESULT CALLBACK program_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // A disabled window (an owned message box is open) takes no input.
  const bool input = (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                     (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
  if (input && !IsWindowEnabled(window)) return 0;
  switch (message) {
    case WM_CLOSE:
      // The window stays: the program ends it through its own shutdown.
      if (watch.sink.close_request) watch.sink.close_request();
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (w == VK_PAUSE || w == VK_CANCEL) {
        bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        if (watch.sink.pause_break)
          watch.sink.pause_break(w == VK_PAUSE ? pause_code : break_code, down, held_modifiers());
        // Handled here: freeglut would report them again as characters.
        return 0;
      }
      break;
    case WM_INPUT:
      if (GET_RAWINPUT_CODE_WPARAM(w) == RIM_INPUT)
        deliver_raw_input(reinterpret_cast<HRAWINPUT>(l));
      break;  // the library's procedure passes it on for the system's clean-up
    case WM_PAINT:
      // Uncovered: the next frame is drawn whole even if nothing changed.
      if (watch.sink.exposed) watch.sink.exposed();
      break;
    case WM_DROPFILES: deliver_drop(reinterpret_cast<HDROP>(w)); return 0;
    case WM_SETFOCUS: place_caret(window); break;
    case WM_KILLFOCUS:
      if (caret.made) DestroyCaret();
      caret.made = false;
      break;
    case WM_GETMINMAXINFO:
      if (watch.size_fixed) {
        LRESULT result = CallWindowProcA(watch.library_procedure, window, message, w, l);
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        SIZE frame = frame_for_client(window);
        info->ptMinTrackSize = POINT{frame.cx, frame.cy};
        info->ptMaxTrackSize = POINT{frame.cx, frame.cy};
        return result;
      }
      break;
    default: break;
  }
  return CallWindowProcA(watch.library_procedure, window, message, w, l);
}

}  // namespace

void set_input_point(int32_t x, int32_t y, int32_t width, int32_t height) {
  RECT cell{x, y, x + width, y + height};
  if (EqualRect(&cell, &caret.cell) && caret.made) return;
  caret.cell = cell;
  if (HWND window = watch.window.load()) place_caret(window);
}

void prepare_window_system() {
  // freeglut on Windows takes $DISPLAY for the name of a display device.
  // A value there was meant for an X server (set under wine, say) and names
  // no device: the Windows program does not read it.
  _putenv("DISPLAY=");
}

void note_display_argument(int, char**) {}

int MessageBoxA(native_window owner, const char* text, const char* caption, unsigned style) {
  if (fake_message_box_active()) return fake_message_box(owner, text, caption, style);
  if (message_box_handler handler = current_message_box_handler())
    return handler(text, caption, style);
  return ::MessageBoxA(reinterpret_cast<HWND>(owner), text, caption, style);
}

int16_t GetKeyState(int virtual_key) {
  if (key_state_source()) return key_state_source()(virtual_key);
  return ::GetKeyState(virtual_key);
}

void read_key_states(const int* virtual_keys, int16_t* states, size_t count) {
  // The thread's own key state: nothing to gather.
  for (size_t i = 0; i < count; ++i) states[i] = GetKeyState(virtual_keys[i]);
}

native_window current_window() {
  return reinterpret_cast<native_window>(WindowFromDC(wglGetCurrentDC()));
}

void attach_program_window(native_window window, const window_event_sink& sink) {
  HWND hwnd = reinterpret_cast<HWND>(window);
  watch.sink = sink;
  if (hwnd == nullptr) return;
  watch.window = hwnd;
  watch.library_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(program_window_procedure)));
  // The mouse's own movement, while the window is in front.
  RAWINPUTDEVICE mouse{0x01, 0x02, 0, hwnd};
  RegisterRawInputDevices(&mouse, 1, sizeof mouse);
  DragAcceptFiles(hwnd, TRUE);
}

void run_window_loop() { glutMainLoop(); }

void detach_program_window() {}

void schedule_window_timer(unsigned delay_ms, void (*callback)(int), int value) {
  glutTimerFunc(delay_ms, callback, value);
}

void set_window_size_fixed(bool fixed) { watch.size_fixed = fixed; }

HWND watched_program_window() { return watch.window.load(); }

// ---- the desktop's scale -------------------------------------------------

namespace {

// The monitor's own resolution, which Windows 8.1 and later keep per
// monitor; looked up at run time, since older systems lack it. Otherwise
// the system's, which a program that declared itself DPI-aware is told
// unscaled.
double monitor_dpi(HMONITOR monitor) {
  using dpi_for_monitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (HMODULE shcore = LoadLibraryA("shcore.dll")) {
    auto query = reinterpret_cast<dpi_for_monitor>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    constexpr int effective_dpi = 0;
    const bool answered =
        query != nullptr && query(monitor, effective_dpi, &x, &y) == S_OK && x > 0;
    FreeLibrary(shcore);
    if (answered) return x;
  }
  double dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  return dpi;
}

}  // namespace

desktop_scale query_desktop_scale() {
  desktop_scale answer;
  // A new window without a position of its own opens on the primary
  // monitor, which holds the point (0, 0).
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  answer.scale = scale_from_dpi(monitor_dpi(monitor));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoA(monitor, &info)) {
    // The window's border comes off the room its client area has.
    RECT border{0, 0, 0, 0};
    AdjustWindowRectEx(&border, WS_OVERLAPPEDWINDOW, FALSE, 0);
    answer.room_width = (info.rcWork.right - info.rcWork.left) - (border.right - border.left);
    answer.room_height = (info.rcWork.bottom - info.rcWork.top) - (border.bottom - border.top);
  }
  return answer;
}

// Windows' OpenGL has no copy of a part of the back buffer that keeps it:
// the buffers are swapped whole.
bool present_window_part(int, int, int, int) { return false; }

}  // namespace platform
