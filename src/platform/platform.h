// The operating-system calls the runtime was written against (message
// boxes, key states, module path, sleeping, threads, the millisecond clock)
// and the program window's input. Two implementations live beside this
// header: the real Win32 calls (win32_*.cpp) and our own X11 stand-ins
// (x11_*.cpp, posix_*.cpp); the build picks one by target. A scripted fake
// message box serves the headless tests on both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// A native window: an X window id, or a window handle on Windows.
using native_window = std::uintptr_t;

// The Win32 headers define these names as macros of the same values; the
// platform's own constants are declared whatever was included before.
#pragma push_macro("IDOK")
#undef IDOK
#pragma push_macro("IDYES")
#undef IDYES
#pragma push_macro("IDNO")
#undef IDNO
#pragma push_macro("MB_OK")
#undef MB_OK
#pragma push_macro("MB_YESNO")
#undef MB_YESNO
#pragma push_macro("MB_SYSTEMMODAL")
#undef MB_SYSTEMMODAL
#pragma push_macro("VK_SHIFT")
#undef VK_SHIFT
#pragma push_macro("VK_CONTROL")
#undef VK_CONTROL
#pragma push_macro("VK_MENU")
#undef VK_MENU
#pragma push_macro("VK_CAPITAL")
#undef VK_CAPITAL
#pragma push_macro("VK_NUMLOCK")
#undef VK_NUMLOCK
#pragma push_macro("VK_SCROLL")
#undef VK_SCROLL
#pragma push_macro("VK_LSHIFT")
#undef VK_LSHIFT
#pragma push_macro("VK_RSHIFT")
#undef VK_RSHIFT
#pragma push_macro("VK_LCONTROL")
#undef VK_LCONTROL
#pragma push_macro("VK_RCONTROL")
#undef VK_RCONTROL
#pragma push_macro("VK_LMENU")
#undef VK_LMENU
#pragma push_macro("VK_RMENU")
#undef VK_RMENU

// Message box results and styles, with the values programs expect.
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

// Virtual-key numbers used with GetKeyState.
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;
#pragma pop_macro("IDOK")
#pragma pop_macro("IDYES")
#pragma pop_macro("IDNO")
#pragma pop_macro("MB_OK")
#pragma pop_macro("MB_YESNO")
#pragma pop_macro("MB_SYSTEMMODAL")
#pragma pop_macro("VK_SHIFT")
#pragma pop_macro("VK_CONTROL")
#pragma pop_macro("VK_MENU")
#pragma pop_macro("VK_CAPITAL")
#pragma pop_macro("VK_NUMLOCK")
#pragma pop_macro("VK_SCROLL")
#pragma pop_macro("VK_LSHIFT")
#pragma pop_macro("VK_RSHIFT")
#pragma pop_macro("VK_LCONTROL")
#pragma pop_macro("VK_RCONTROL")
#pragma pop_macro("VK_LMENU")
#pragma pop_macro("VK_RMENU")

// Shows a modal box and returns IDOK, IDYES, IDNO, or 0 when it cannot be
// shown. owner is the native window, 0 for none.
int MessageBoxA(native_window owner, const char* text, const char* caption, unsigned style);

// Bit 0x8000: the key is held; bit 0x0001: the lock is toggled on.
int16_t GetKeyState(int virtual_key);
// The states of several keys, each as GetKeyState gives it, from one
// reading of the keyboard where the system needs to be asked.
void read_key_states(const int* virtual_keys, int16_t* states, size_t count);

// Full path of the running program file.
std::string GetModuleFileNameA();

// Asks the system for unscaled pixels. Looked up at run time where the
// system may lack it; false when it could not be found (then asked again
// next time). Nothing to do on X11: reports success.
bool SetProcessDPIAware();

void Sleep(uint32_t delay_ms);

// Starts a detached thread at normal priority (never joined).
void begin_thread(void (*procedure)());

// Milliseconds since process start, counted in wall time.
int32_t clock_ms();

// The calendar clock, read once: its current second and the milliseconds
// already past it.
struct wall_clock_reading {
  std::time_t second = 0;
  int32_t millisecond = 0;  // 0 to 999
};
// False when the system has no calendar time.
bool wall_clock(wall_clock_reading& out);

// Makes this the current directory; false when it cannot be entered.
bool change_directory(const std::string& path);

// Local calendar time of a calendar second; false when there is none.
bool local_time(std::time_t when, std::tm& out);

// Decimal text to binary with the decimal point of the C locale, correctly
// rounded straight to the target type (no rounding twice).
float text_to_single(const char* text);
long double text_to_extended(const char* text);

// The first line of a regular file, read without blocking, at most
// max_length characters (a longer line gives false). A pipe, a device or a
// directory in the file's place gives false.
bool read_first_line_of_regular_file(const std::string& path, size_t max_length, std::string& line);
// Deletes the file only if it is a regular file.
void remove_regular_file(const std::string& path);
// The longest path the system accepts.
size_t path_length_limit();

// Ends the process at once with this status after flushing stdio. Exit
// handlers are skipped on purpose: the window thread may still be inside
// the GL driver when a worker thread ends the process.
[[noreturn]] void end_process(int status);

// Whether a failed write to standard output (errno as the write left it)
// failed because its reader went away: a closed pipe.
bool output_reader_gone(int error);
// Ends the process as a filter ends when its reader has gone: silently, by
// SIGPIPE where the system has it (also where the program ignores the
// signal), else with status 141. Nothing more is written to standard output.
[[noreturn]] void end_without_reader();

// Readies the window system before anything talks to it: on X11, Xlib for
// several threads and an error handler that keeps a failed request on one
// of our connections from ending the process.
void prepare_window_system();
// Start-up of the program (not of every program that links the platform):
// freed memory is kept for the next allocation of its size, as the frames'
// textures come and go at the frame rate.
void keep_freed_memory();

// ---- the program window's events ---------------------------------------

// What the window system reports for the program window. Every handler runs
// on the main thread, in the order in which the user acted. Keys arrive as
// the window library on Windows hands them to its keyboard and
// special callbacks: modifiers are GLUT_ACTIVE_* bits (1 Shift, 2 Ctrl,
// 4 Alt) as they stood when the key went down or up.
struct window_event_sink {
  void (*character)(unsigned char key, bool down, int modifiers) = nullptr;
  void (*special)(int key, bool down, int modifiers) = nullptr;
  void (*button)(int button, int state, int x, int y) = nullptr;  // glut 0-2, state 0 down
  void (*motion)(int x, int y) = nullptr;
  void (*wheel)(int wheel, int direction, int x, int y) = nullptr;
  // Pause (100019) and Break (100318, also Ctrl+Pause).
  void (*pause_break)(int32_t code, bool down, int modifiers) = nullptr;
  // Relative movement of the mouse itself, while the window has the focus.
  void (*raw_motion)(int32_t dx, int32_t dy) = nullptr;
  // Local paths of files dropped on the window, in the order given.
  void (*files_dropped)(const std::vector<std::string>& paths) = nullptr;
  // The window was uncovered and must be drawn again.
  void (*exposed)() = nullptr;
  // The user asked to close the window, which stays open (Windows: the
  // window procedure keeps it). Where the window library destroys the
  // window itself, its close callback reports this instead.
  void (*close_request)() = nullptr;
};

// The window that the window library has just created on this thread.
native_window current_window();

// Shows a part of the drawing (the back buffer) in the window of the
// current GL context, leaving the drawing as it is: x, y from the window's
// bottom-left corner. False where the window system cannot, and nothing is
// shown: the caller then swaps the buffers whole.
bool present_window_part(int x, int y, int width, int height);

// Takes the program window's input over from the window library, right
// after the window was created on this (the main) thread. Also makes every
// later connection of ours use the display that the window is on.
void attach_program_window(native_window window, const window_event_sink& sink);
// The window library's event loop, with the window's input handed to the
// sink; returns once the window is gone.
void run_window_loop();
// The window is going away (its close callback): stop watching it.
void detach_program_window();
// Where the input point (the text cursor's cell) is in the program
// window's client area, in pixels; a width of 0 when there is none. On
// Windows a hidden system caret stands there for magnifiers and screen
// readers to follow; X11 has no such thing.
void set_input_point(int32_t x, int32_t y, int32_t width, int32_t height);
// Arms the window library's timer and tells the loop when it is due.
void schedule_window_timer(unsigned delay_ms, void (*callback)(int), int value);

// Windowed, the program window keeps its client size (640 x 400 times the
// zoom, see set_windowed_client_size) and window managers offer no
// resizing (fixed); full screen, it may take any size (not fixed).
void set_window_size_fixed(bool fixed);
// The client size the window keeps while windowed; 640 x 400 until set.
// Set before the window is created.
void set_windowed_client_size(int32_t width, int32_t height);

// What the desktop says about the size of windows, asked before the
// program window exists, for the screen (X11) or monitor (Windows) it
// opens on.
struct desktop_scale {
  // The whole-number scale the desktop gives its windows; 0 when it names
  // none (or names one below 1).
  int32_t scale = 0;
  // The largest client area that fits the work area, the window's border
  // taken off where the system says how wide it is; 0 when unknown.
  int32_t room_width = 0;
  int32_t room_height = 0;
};
desktop_scale query_desktop_scale();
// The whole-number scale of a resolution in dots per inch: 96 is 1, 192
// is 2, rounded down; 0 below 96.
int32_t scale_from_dpi(double dpi);

// Which program file runs, for the texts that tell the user how to start
// it and for the options it takes: one that opens its window and falls back
// to the terminal, a window program with a console program beside it, or
// that console program (which never opens the window).
enum class program_file { window_and_terminal, window_only, console_only };
program_file running_program_file();

// Reads the window library's own display option ("-display NAME") from the
// command line, so that connections opened before the window use it too.
void note_display_argument(int argc, char** argv);

// ---- the clipboard ------------------------------------------------------

// Offers text (UTF-8, lines joined by '\n') to other programs as the
// user's selection. X11: a window of the program owns PRIMARY and CLIPBOARD and
// answers for them on the main thread until another client takes them.
// Windows: the clipboard as CF_UNICODETEXT (line ends as "\r\n").
void set_clipboard_text(const std::string& utf8);
// The most characters one paste types; the rest is cut. The platform reads
// no more of another program's text than that many take.
constexpr size_t paste_character_limit = 4096;
// Asks for the text to paste (X11: PRIMARY; Windows: the clipboard) and
// hands it to deliver as UTF-8 on the main thread, possibly later; nothing
// is delivered when there is no text. Main thread only.
void request_paste(void (*deliver)(const std::string& utf8));
// Drops the pastes asked for whose text has not been handed on yet: none of
// them types anything. Main thread only.
void cancel_pastes();

// ---- test seams -------------------------------------------------------

// One message box as the fake saw it.
struct message_box_call {
  std::string text;
  std::string caption;
  unsigned style = 0;
  native_window owner = 0;
};

// Replaces the real message box: every call is recorded and answered with
// the next scripted answer (IDOK for OK boxes, IDYES otherwise when the
// script is used up). Also printed to standard error when echo is set, so
// that a child process can show what it was asked.
void use_fake_message_box(std::vector<int> answers, bool echo);
bool fake_message_box_active();
std::vector<message_box_call> fake_message_box_calls();

// Replaces the key-state source (default: X11 when a display can be
// opened, else nothing held and no lock on).
void use_key_state_source(std::function<int16_t(int)> source);

// X display name for the platform's own connections; null: $DISPLAY.
void set_display_name(const char* name);

}  // namespace platform
